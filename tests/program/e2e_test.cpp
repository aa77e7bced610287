// End to end: runs the built program and checks what it writes against the
// generator core run directly with the same inputs.
#include "export/CsvObj.h"
#include "render/Render.h"
#include "timeline/Timeline.h"
#include "export/Trace.h"

#include <tarvelin/core/tarvelinPlugIn.h>

#include "ProgramRun.h"
#include "RandomTimeline.h"
#include "support/CoreFrame.h"

#include <gtest/gtest.h>

#include <cairo.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tarvelin::program {
namespace {

// The host's side of the list, with the core alone: a start makes a new empty
// list, a disable empties it, an execution that regenerated publishes the
// core's entries with 1.0 last, any other execution publishes the list again.
struct CoreRun {
    std::vector<std::string> trace;
    Snapshot last;
    std::vector<Snapshot> published;  // every execution's list, in order
};

CoreRun runCore(const Timeline& steps) {
    auto node = std::make_unique<tarvelinPlugIn>();
    CoreRun r;
    bool started = false;
    for (const Step& s : steps) {
        switch (s.kind) {
            case Step::Kind::start:
                node->resetTree();
                r.last.clear();
                started = true;
                break;
            case Step::Kind::disable:
                r.last.clear();
                break;
            case Step::Kind::enable:
            case Step::Kind::stop:
                break;
            case Step::Kind::execute:
                if (!started) {
                    node->resetTree();
                    started = true;
                }
                testsupport::stepCore(*node, s.inputs);
                if (node->regenerated()) {
                    r.last.clear();
                    for (const Entry& e : node->outputVertices)
                        r.last.push_back({e.x, e.y, e.z, 1.0f});
                }
                r.trace.push_back(traceLine(r.trace.size() + 1, r.last));
                r.published.push_back(r.last);
                break;
        }
    }
    return r;
}

Timeline worked() {
    const ParseResult p = parseTimeline(slurp(TIMELINES "/worked.tl"));
    EXPECT_FALSE(p.error) << p.error->line << ": " << p.error->message;
    return p.steps;
}

TEST_F(Program, TraceOfTheWorkedExamplesIsWhatTheCoreComputes) {
    const CoreRun want = runCore(worked());
    const Ran r =
        run({"play", TIMELINES "/worked.tl", "--trace", "trace.txt", "--csv", "last.csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> got = lines(slurp(dir + "/trace.txt"));
    ASSERT_EQ(got.size(), want.trace.size());
    for (std::size_t k = 0; k < got.size(); ++k)
        EXPECT_EQ(got[k], want.trace[k]) << "execution " << k + 1;

    // the counts the worked examples state, independent of both runs
    const int entries[] = {0, 4, 12, 12, 12, 12, 12, 0, 4, 12, 12, 4, 4, 4};
    for (std::size_t k = 0; k < std::size(entries) && k < got.size(); ++k)
        EXPECT_EQ(std::stoi(got[k].substr(got[k].find(' ') + 1)), entries[k])
            << "execution " << k + 1;
    // the two- and three-level lists of the worked example, digested once by
    // an independent implementation from the CSV of the 12 entries
    EXPECT_EQ(got[1], "2 4 a7f45b7fe6050fcf");
    EXPECT_EQ(got[2], "3 12 856ac168646c598a");
    // a level dropped without a regeneration, and the last level removed:
    // the same list again, digest for digest
    ASSERT_GE(got.size(), 14u);
    EXPECT_EQ(got[5].substr(got[5].find(' ')), got[6].substr(got[6].find(' ')));
    EXPECT_NE(got[4].substr(got[4].find(' ')), got[3].substr(got[3].find(' ')));
    EXPECT_EQ(got[12].substr(got[12].find(' ')), got[13].substr(got[13].find(' ')));

    // the CSV of the last list reads back to the core's floats, bit for bit
    Snapshot back;
    std::string why;
    ASSERT_TRUE(readCsv(slurp(dir + "/last.csv"), &back, &why)) << why;
    ASSERT_EQ(back.size(), want.last.size());
    ASSERT_FALSE(back.empty());
    for (std::size_t k = 0; k < back.size(); ++k) {
        const Entry a = back[k], b = want.last[k];
        EXPECT_EQ(canonicalBits(a.x), canonicalBits(b.x)) << k;
        EXPECT_EQ(canonicalBits(a.y), canonicalBits(b.y)) << k;
        EXPECT_EQ(canonicalBits(a.z), canonicalBits(b.z)) << k;
        EXPECT_EQ(canonicalBits(a.w), canonicalBits(b.w)) << k;
    }
}

TEST_F(Program, TimelineFromStandardInputTracesToStandardOutput) {
    const CoreRun want = runCore(worked());
    const Ran r = run({"play", "-", "--trace", "-"}, TIMELINES "/worked.tl");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines(r.out), want.trace);
    EXPECT_NE(r.err.find("executions"), std::string::npos) << "the summary goes to standard error";
}

TEST_F(Program, BadTimelineStopsWithItsLineAndWritesNothing) {
    struct Case {
        const char* text;
        const char* where;  // FILE:LINE: message after "tarvelin: "
    };
    const Case cases[] = {
        {"start\n1 0 0.5 1\n",
         "bad.tl:2: expected 5 fields (addLevel removeLevel aperture delay numDiv), got 4"},
        {"# ok\n\n1 0 0.5 1 3\n1 0 0.5 1 -3\n",
         "bad.tl:4: field 5 (numDiv): '-3' is not an unsigned decimal integer"},
        {"1 0 0.5 1 3\nmaybe 0 0.5 1 3\n",
         "bad.tl:2: field 1 (addLevel): 'maybe' is not a Boolean (0, 1, true or false)"},
        {"1 0 half 1 3\n", "bad.tl:1: field 3 (aperture): 'half' is not a number"},
        {"1 0 0.5 1 99999999999999999999\n",
         "bad.tl:1: field 5 (numDiv): '99999999999999999999' is larger than 18446744073709551615"},
        {"1 0 0.5 1 3\nstart now\n",
         "bad.tl:2: 'now' follows the directive start (a directive stands alone on its line)"},
        {"pause\n",
         "bad.tl:1: unknown directive 'pause' (expected start, enable, disable or stop, or the "
         "five "
         "fields addLevel removeLevel aperture delay numDiv)"},
        {"1 0 0.5 1 3\n\xc3\x28\n", "bad.tl:2: not valid UTF-8 text"},
    };
    for (const Case& c : cases) {
        spit(dir + "/bad.tl", c.text);
        const Ran r = run({"play", "bad.tl", "--trace", "t.txt", "--csv", "c.csv", "--obj", "o.obj",
                           "--png", "p.png", "--frames", "frames"});
        EXPECT_EQ(r.status, 2) << c.text;
        EXPECT_EQ(r.err, std::string("tarvelin: ") + c.where + "\n") << c.text;
        EXPECT_EQ(r.out, "") << c.text;
        EXPECT_EQ(files(), std::vector<std::string>{"bad.tl"}) << "nothing written for " << c.text;
    }
    // the same from standard input names it so
    spit(dir + "/bad.tl", "1 0 0.5 1 3\n1 0 0.5 1 3 3\n");
    const Ran r = run({"play", "-", "--csv", "c.csv"}, dir + "/bad.tl");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "tarvelin: <stdin>:2: expected 5 fields (addLevel removeLevel aperture delay "
              "numDiv), got 6\n");
    EXPECT_EQ(files(), std::vector<std::string>{"bad.tl"});
}

TEST_F(Program, StopChangesNothingThatFollows) {
    // the worked examples with a stop after every line, executions after
    // stop included, and with every stop taken out: the same trace
    std::string withStops, without;
    for (const std::string& l : lines(slurp(TIMELINES "/worked.tl"))) {
        withStops += l + "\nstop\n";
        if (l != "stop") without += l + "\n";
    }
    spit(dir + "/with.tl", withStops);
    spit(dir + "/without.tl", without);
    const Ran a = run({"play", "with.tl", "--trace", "with.txt"});
    const Ran b = run({"play", "without.tl", "--trace", "without.txt"});
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    const std::string trace = slurp(dir + "/with.txt");
    EXPECT_EQ(lines(trace).size(), runCore(worked()).trace.size());
    EXPECT_EQ(trace, slurp(dir + "/without.txt"));
}

TEST_F(Program, BadCommandLinesExitTwoAndWriteNothing) {
    const std::vector<std::vector<std::string>> cases = {
        {"play", "missing.tl", "--csv", "c.csv"},
        {"play"},
        {"grow", "--levels", "14"},
        {"grow", "--levels", "-1"},
        {"grow", "--aperture", "wide"},
        {"grow", "--size", "0"},
        {"grow", "--size", "100x"},
        {"grow", "--colour", "red"},
        {"grow", "--png"},
        {"bloom"},
        {},
    };
    for (const auto& args : cases) {
        const Ran r = run(args);
        std::string shown;
        for (const auto& a : args) shown += a + " ";
        EXPECT_EQ(r.status, 2) << shown;
        EXPECT_FALSE(r.err.empty()) << shown;
        EXPECT_TRUE(files().empty()) << shown;
    }
    EXPECT_EQ(run({"play", "missing.tl"}).err, "tarvelin: missing.tl: No such file or directory\n");
}

TEST_F(Program, UnwritableOutputsFailBeforeTheRun) {
    spit(dir + "/ok.tl", "1 0 0.5 1 3\n");
    struct Case {
        std::vector<std::string> args;
        const char* err;
    };
    const Case cases[] = {
        {{"grow", "--png", "missing/tree.png"},
         "tarvelin: missing/tree.png: the folder missing does not exist\n"},
        {{"grow", "--csv", "missing/deeper/x.csv"},
         "tarvelin: missing/deeper/x.csv: the folder missing does not exist\n"},
        {{"grow", "--csv", "ok.tl/x.csv"}, "tarvelin: ok.tl/x.csv: Not a directory\n"},
        {{"grow", "--obj", "."}, "tarvelin: .: is a folder, not a file name\n"},
        {{"grow", "--frames", "ok.tl"}, "tarvelin: ok.tl: exists and is not a folder\n"},
        {{"play", "ok.tl", "--trace", "missing/t.txt"},
         "tarvelin: missing/t.txt: the folder missing does not exist\n"},
        {{"grow", "--frames", "missing/frames"},
         "tarvelin: missing/frames: the folder missing does not exist\n"},
        // a folder that takes no new file although its permissions say it
        // would: found by making the temporary file before the run
        {{"grow", "--png", "/proc/tarvelin-tree.png"},
         "tarvelin: /proc/tarvelin-tree.png: cannot make a file in /proc (No such file or "
         "directory)\n"},
    };
    for (const Case& c : cases) {
        const Ran r = run(c.args);
        EXPECT_EQ(r.status, 1) << c.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "") << "nothing was run";
        EXPECT_EQ(files(), std::vector<std::string>{"ok.tl"});
    }
}

// /dev/null's type and device, so a test that writes it can tell it is unchanged.
bool isDevNull() {
    struct stat st;
    return lstat("/dev/null", &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, 3);
}

TEST_F(Program, DevNullAsAnOutputStaysACharacterDevice) {
    ASSERT_TRUE(isDevNull()) << "/dev/null is not the null device before the test: not touched";
    const Ran r = run({"play", TIMELINES "/worked.tl", "--png", "/dev/null", "--size", "32"});
    EXPECT_TRUE(isDevNull()) << "/dev/null was replaced";
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(files().empty());
}

TEST_F(Program, OutputsThatContradictEachOtherExitTwo) {
    const std::string timeline = "start\n1 0 0.5 1 3\n";
    spit(dir + "/in.tl", timeline);
    ASSERT_EQ(symlink("in.tl", (dir + "/in.link").c_str()), 0);
    ASSERT_EQ(symlink("c.csv", (dir + "/c.link").c_str()), 0);
    ASSERT_EQ(mkdir((dir + "/frames").c_str(), 0755), 0);
    struct Case {
        std::vector<std::string> args;
        std::string stdinFile;
        const char* err;
    };
    const Case cases[] = {
        {{"play", "in.tl", "--csv", "same", "--obj", "same"},
         "",
         "tarvelin: --csv same and --obj same name the same file\n"},
        {{"grow", "--svg", "t.svg", "--glb", "./t.svg"},
         "",
         "tarvelin: --svg t.svg and --glb ./t.svg name the same file\n"},
        {{"play", "in.tl", "--csv", "c.csv", "--trace", "./c.link"},
         "",
         "tarvelin: --csv c.csv and --trace ./c.link name the same file\n"},
        {{"play", "in.tl", "--obj", "in.tl"},
         "",
         "tarvelin: --obj in.tl: is the timeline being read\n"},
        {{"play", "in.tl", "--trace", "in.link"},
         "",
         "tarvelin: --trace in.link: is the timeline being read\n"},
        {{"play", "-", "--csv", "in.tl"},
         dir + "/in.tl",
         "tarvelin: --csv in.tl: is the timeline being read\n"},
        {{"grow", "--frames", "frames", "--png", "frames/frame-00002.png"},
         "",
         "tarvelin: --png frames/frame-00002.png: is in the folder of --frames frames under a "
         "frame's name (frame-NNNNN.png)\n"},
        {{"play", "in.tl", "--png", "a.png", "--png", "b.png"},
         "",
         "tarvelin: --png: given more than once (see tarvelin play --help)\n"},
        {{"grow", "--levels", "3", "--levels", "4"},
         "",
         "tarvelin: --levels: given more than once (see tarvelin grow --help)\n"},
    };
    for (const Case& c : cases) {
        const Ran r = run(c.args, c.stdinFile);
        EXPECT_EQ(r.status, 2) << c.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "") << "nothing was run for " << c.err;
        EXPECT_EQ(files(), (std::vector<std::string>{"c.link", "frames", "in.link", "in.tl"}))
            << c.err;
        EXPECT_TRUE(files("frames").empty()) << c.err;
        EXPECT_EQ(slurp(dir + "/in.tl"), timeline) << c.err;
    }
    // written in place, a device may take several outputs
    ASSERT_TRUE(isDevNull()) << "/dev/null is not the null device before the test: not touched";
    const Ran r =
        run({"play", "in.tl", "--csv", "/dev/null", "--obj", "/dev/null", "--trace", "/dev/null"});
    EXPECT_TRUE(isDevNull()) << "/dev/null was replaced";
    EXPECT_EQ(r.status, 0) << r.err;
}

// A device of our own that is always full, as /dev/full is (character 1, 7).
std::string makeFullDevice(const std::string& dir) {
    const std::string path = dir + "/full";
    return mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 7)) == 0 ? path : std::string();
}

TEST_F(Program, AFullDeviceSaysSoAndFails) {
    const std::string full = makeFullDevice(dir);
    if (full.empty()) GTEST_SKIP() << "mknod needs root: " << std::strerror(errno);
    struct Case {
        std::vector<std::string> args;
        std::string stdoutFile;
        const char* err;
    };
    const Case cases[] = {
        // standard output is flushed and checked before the program ends
        {{"info"}, full, "tarvelin: standard output: No space left on device\n"},
        {{"--help"}, full, "tarvelin: standard output: No space left on device\n"},
        {{"grow", "--levels", "2", "--png", "tree.png"},
         full,
         "tarvelin: standard output: No space left on device\n"},
        {{"play", TIMELINES "/worked.tl", "--trace", "-"},
         full,
         "tarvelin: standard output: No space left on device\n"},
        // the write's own reason, not the picture library's
        {{"grow", "--levels", "2", "--png", "full", "--size", "64"},
         "",
         "tarvelin: full: No space left on device\n"},
        {{"play", TIMELINES "/worked.tl", "--csv", "full"},
         "",
         "tarvelin: full: No space left on device\n"},
    };
    for (const Case& c : cases) {
        const Ran r = run(c.args, "", c.stdoutFile);
        EXPECT_EQ(r.status, 1) << c.args.front();
        EXPECT_EQ(r.err, c.err);
        struct stat st;
        ASSERT_EQ(lstat(full.c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device was replaced";
    }
}

TEST_F(Program, TraceIntoAFifoReachesItsReaderWhole) {
    const std::string fifo = dir + "/trace.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string got;
    std::thread reader([&] {
        std::ifstream in(fifo, std::ios::binary);  // waits for the writer
        std::stringstream ss;
        ss << in.rdbuf();
        got = ss.str();
    });
    const Ran r = run({"play", TIMELINES "/worked.tl", "--trace", fifo});
    // if the program never opened it, a writer of our own lets the reader go
    const int release = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (release >= 0) close(release);
    reader.join();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines(got), runCore(worked()).trace);
    struct stat st;
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(files(), std::vector<std::string>{"trace.fifo"});
}

TEST_F(Program, OutputThroughASymlinkKeepsTheLink) {
    ASSERT_EQ(mkdir((dir + "/data").c_str(), 0755), 0);
    spit(dir + "/data/last.csv", "old\n");
    ASSERT_EQ(symlink("data/last.csv", (dir + "/last.csv").c_str()), 0);
    const Ran r = run({"play", TIMELINES "/worked.tl", "--csv", "last.csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    struct stat st;
    ASSERT_EQ(lstat((dir + "/last.csv").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    Snapshot back;
    std::string why;
    ASSERT_TRUE(readCsv(slurp(dir + "/data/last.csv"), &back, &why)) << why;
    EXPECT_EQ(back.size(), runCore(worked()).last.size());
    EXPECT_EQ(files("data"), std::vector<std::string>{"last.csv"});
}

TEST_F(Program, GrowDrawsATreeOfTheAskedSize) {
    const Ran r = run({"grow", "--levels", "7", "--size", "320x240", "--obj", "tree.obj", "--png",
                       "tree.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(files(), (std::vector<std::string>{"tree.obj", "tree.png"}));
    EXPECT_EQ(r.err, "") << "no progress when standard error is not a terminal";
    const Png p = readPng(dir + "/tree.png");
    EXPECT_EQ(p.width, 320);
    EXPECT_EQ(p.height, 240);
    EXPECT_GT(p.inked, 2000) << "tree pixels";
    EXPECT_LT(p.inked, 320 * 240 / 2) << "on a plain background";
    // 7 levels of 3 divisions: 3 + 9 + ... + 729 segments
    EXPECT_NE(r.out.find("7 levels, 1092 segments, 2184 entries"), std::string::npos) << r.out;
    const std::string obj = slurp(dir + "/tree.obj");
    int elements = 0;
    for (const std::string& l : lines(obj)) elements += l.rfind("l ", 0) == 0;
    EXPECT_EQ(elements, 1092) << "one line element per segment";
    // the last line says where the time went
    const std::string s = "[0-9]+\\.[0-9]{2} s";
    EXPECT_TRUE(std::regex_search(
        r.out, std::regex("\ntime: executions " + s + " \\(node " + s + ", host form " + s +
                          "\\), reading " + s + ", drawing " + s + ", writing " + s + "\n$")))
        << r.out;
}

// grow writes tree.png when no other output is named, and only then.
TEST_F(Program, GrowWritesWhatIsAskedAndTreePngOnlyWhenNothingIs) {
    const std::pair<std::vector<std::string>, std::vector<std::string>> cases[] = {
        {{}, {"tree.png"}},
        {{"--glb", "t.glb"}, {"t.glb"}},
        {{"--svg", "t.svg", "--csv", "t.csv"}, {"t.csv", "t.svg"}},
        {{"--animation", "a.webp"}, {"a.webp"}},
        {{"--frames", "f"}, {"f"}},
        {{"--obj", "t.obj", "--png", "tree.png"}, {"t.obj", "tree.png"}},
    };
    for (const auto& [outputs, written] : cases) {
        std::vector<std::string> args = {"grow", "--levels", "3", "--size", "32"};
        args.insert(args.end(), outputs.begin(), outputs.end());
        const Ran r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(files(), written) << r.out;
        EXPECT_EQ(r.out.find("wrote tree.png") != std::string::npos,
                  std::count(written.begin(), written.end(), "tree.png") == 1)
            << r.out;
        for (const std::string& name : written) std::filesystem::remove_all(dir + "/" + name);
    }
}

TEST_F(Program, GrowSettlesWhenTheValuesRepeat) {
    // At delay 3 the levels stop a few units below 1.0, so the node keeps
    // regenerating: new entries every execution, and only the values tell
    // that the tree has settled. Eased in double from 3.1, the lengths
    // 0.5 f^v g_v of levels 1 to 3 last change in execution 44 (growth[3]
    // moves once more in 45, too little to change its length), so execution
    // 45 publishes the values of 44.
    const Ran r = run({"grow", "--levels", "4", "--delay", "3", "--size", "64"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::regex_search(r.out, std::regex("(^|\n)45 executions in "))) << r.out;
    EXPECT_EQ(r.err, "") << "a run that settled says nothing on standard error";
}

TEST_F(Program, DefaultViewDrawsAsBefore) {
    // the reference was drawn by the program before views could be chosen
    const Ran r = run({"grow", "--levels", "7", "--divisions", "2", "--aperture", "0.9", "--size",
                       "300x200", "--png", "p.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Png want = readPng(PICTURES "/grow-7-levels-2-divisions.png");
    const Png got = readPng(dir + "/p.png");
    ASSERT_EQ(got.pixels.size(), want.pixels.size());
    std::size_t differ = 0;
    for (std::size_t k = 0; k < got.pixels.size(); ++k) differ += got.pixels[k] != want.pixels[k];
    EXPECT_EQ(differ, 0u) << "pixels unlike the reference";
}

TEST_F(Program, FramesShareOneFraming) {
    // executions 2 and 3 of the worked example: the first-level segments stay
    // where they are while the second level grows out of them, so with one
    // framing every pixel of frame 2 is drawn in frame 3 too
    const Ran r = run({"play", TIMELINES "/worked.tl", "--frames", "frames", "--size", "120x90"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> frames = files("frames");
    ASSERT_EQ(frames.size(), runCore(worked()).trace.size());
    EXPECT_EQ(frames.front(), "frame-00001.png");
    const Png one = readPng(dir + "/frames/frame-00001.png");
    const Png two = readPng(dir + "/frames/frame-00002.png");
    const Png three = readPng(dir + "/frames/frame-00003.png");
    EXPECT_EQ(one.inked, 0) << "nothing published yet";
    ASSERT_GT(two.inked, 0);
    ASSERT_EQ(two.pixels.size(), three.pixels.size());
    const uint32_t bg = two.pixels.front();
    int lost = 0;
    for (std::size_t k = 0; k < two.pixels.size(); ++k) {
        const int dark = (bg & 0xff) - static_cast<int>(two.pixels[k] & 0xff);
        if (dark > 100 && three.pixels[k] == bg) ++lost;
    }
    EXPECT_EQ(lost, 0);
    EXPECT_GT(three.inked, two.inked);
}

// Both engines write the same files, byte for byte (traces, pictures,
// frames, exports) and report the same, for play (the worked example and
// seeded random timelines) and for grow. Each engine writes into a folder of
// its own.
TEST_F(Program, BothEnginesWriteTheSameFiles) {
    struct Case {
        std::string name;
        std::vector<std::string> args;
    };
    std::vector<Case> cases = {
        {"play", {"play", TIMELINES "/worked.tl", "--trace", "trace.txt"}},
        {"grow, regenerating until the values settle", {"grow", "--levels", "7", "--delay", "3"}},
        {"grow", {"grow", "--levels", "9", "--divisions", "2"}},
    };
    robust::Random random(0x7e57f11e5);
    for (int t = 0; t < 4; ++t) {
        const std::string name = dir + "/random-" + std::to_string(t) + ".tl";
        spit(name, timelineText(randomTimeline(random, 60)));
        cases.push_back({"random timeline " + std::to_string(t),
                         {"play", name, "--trace", "trace.txt"}});
    }
    const char* const engines[] = {"plugin", "core"};
    const std::regex time(R"([0-9]+\.[0-9]+ s)");  // the run's times, not its results
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string reports[2];
        for (int e = 0; e < 2; ++e) {
            const std::string sub = engines[e];
            std::system(("rm -rf " + quote(dir + "/" + sub)).c_str());
            ASSERT_EQ(mkdir((dir + "/" + sub).c_str(), 0777), 0);
            std::vector<std::string> args = c.args;
            for (std::string& a : args)
                if (a == "trace.txt") a = sub + "/" + a;
            for (const char* a : {"--csv", "last.csv", "--obj", "last.obj", "--png", "last.png",
                                  "--svg", "last.svg", "--glb", "last.glb", "--frames", "frames",
                                  "--animation", "run.gif", "--size", "96x64"}) {
                const std::string arg = a;
                args.push_back(
                    arg.find('.') != std::string::npos || arg == "frames" ? sub + "/" + arg : arg);
            }
            args.insert(args.end(), {"--node", sub});
            const Ran r = run(args);
            ASSERT_EQ(r.status, 0) << sub << ": " << r.err;
            std::string report = std::regex_replace(r.out, time, "T s");
            for (std::size_t at; (at = report.find(sub + "/")) != std::string::npos;)
                report.erase(at, sub.size() + 1);
            reports[e] = report;
        }
        EXPECT_EQ(reports[0], reports[1]);
        for (const std::string& folder : {std::string(), std::string("/frames")}) {
            const std::vector<std::string> plugin = files("plugin" + folder);
            ASSERT_EQ(plugin, files("core" + folder)) << folder;
            ASSERT_FALSE(plugin.empty()) << folder;
            for (const std::string& f : plugin) {
                if (f == "frames") continue;
                EXPECT_EQ(slurp(dir + "/plugin" + folder + "/" + f),
                          slurp(dir + "/core" + folder + "/" + f))
                    << folder << "/" << f << " differs";
            }
        }
    }
}

TEST_F(Program, FramesAreTheOneThreadPicturesInTheWholeRunsFraming) {
    // a tree that grows over several frames and shrinks again, so the framing
    // of the whole run is not the last frame's; every frame, drawn in strips
    // alongside the run, is pixel for pixel the one-thread picture of the
    // core's list in that framing
    std::string text = "start\n";
    for (int k = 0; k < 7; ++k) text += "1 0 0.5 3 3\n";
    for (int k = 0; k < 6; ++k) text += "0 0 0.5 3 3\n";
    for (int k = 0; k < 4; ++k) text += "0 1 0.5 3 3\n";
    spit(dir + "/grow.tl", text);
    const ImageSize size{256, 256};
    const Ran r = run({"play", "grow.tl", "--frames", "frames", "--size", "256"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(
        std::regex_search(r.out, std::regex("; pictures drawn alongside the executions, [0-9.]+ s "
                                            "waited for\n$")))
        << r.out;

    const CoreRun core = runCore(parseTimeline(text).steps);
    Framing framing;
    for (const Snapshot& s : core.published) framing.include(s);
    ASSERT_EQ(files("frames").size(), core.published.size());
    for (std::size_t k = 0; k < core.published.size(); ++k) {
        Picture want;
        std::string why;
        ASSERT_TRUE(drawPicture(Drawing(core.published[k], framing, View{}, size), &want, &why))
            << why;
        char name[48];
        std::snprintf(name, sizeof name, "/frames/frame-%05zu.png", k + 1);
        const Png got = readPng(dir + name);
        ASSERT_EQ(got.width, size.width);
        ASSERT_EQ(got.height, size.height);
        int differ = 0;
        for (int y = 0; y < size.height; ++y)
            for (int x = 0; x < size.width; ++x)
                differ +=
                    got.pixels[std::size_t(y) * size.width + x] != (want.pixel(x, y) & 0xffffff);
        EXPECT_EQ(differ, 0) << "frame " << k + 1;
    }
}

TEST_F(Program, AFrameThatCannotBeWrittenEndsTheRunAfterTheFramesBeforeIt) {
    // frame 3's name is taken by a folder: the drawing thread's failure stops
    // the run with its reason, frames 1 and 2 are whole, nothing comes after,
    // and the animation of the same run is not written
    ASSERT_EQ(mkdir((dir + "/frames").c_str(), 0777), 0);
    ASSERT_EQ(mkdir((dir + "/frames/frame-00003.png").c_str(), 0777), 0);
    const Ran r = run({"play", TIMELINES "/worked.tl", "--frames", "frames", "--animation", "a.gif",
                       "--size", "64", "--csv", "last.csv"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tarvelin: frames/frame-00003.png: is a folder, not a file name\n");
    EXPECT_EQ(files("frames"),
              (std::vector<std::string>{"frame-00001.png", "frame-00002.png", "frame-00003.png"}));
    EXPECT_EQ(readPng(dir + "/frames/frame-00002.png").width, 64);
    EXPECT_EQ(files(), (std::vector<std::string>{"frames"}));
}

std::string frameFile(std::size_t n) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%05zu.png", n);
    return name;
}

TEST_F(Program, FramesReplaceOnlyTheFramesOfAnEarlierRun) {
    // an earlier, longer run's frames, and files of the user's that only look alike
    ASSERT_EQ(mkdir((dir + "/frames").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir + "/frames/frame-00099.png").c_str(), 0755), 0);
    std::vector<std::string> earlier;
    for (std::size_t n = 1; n <= 30; ++n) earlier.push_back("frames/" + frameFile(n));
    earlier.push_back("frames/frame-123456.png");
    const std::vector<std::string> kept = {"frame-0001.png", "frame-00001.png.txt",
                                           "frame-00001.PNG", "my-frame-00001.png", "notes.txt"};
    for (const std::string& f : earlier) spit(dir + "/" + f, "earlier");
    for (const std::string& f : kept) spit(dir + "/frames/" + f, "mine");

    const Ran r = run({"play", TIMELINES "/worked.tl", "--frames", "frames", "--size", "16"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("removed 31 frames of an earlier run from frames\n"), std::string::npos)
        << r.out;
    const std::size_t executions = runCore(worked()).trace.size();
    std::vector<std::string> want = kept;
    want.push_back("frame-00099.png");  // a folder is not a frame
    for (std::size_t n = 1; n <= executions; ++n) want.push_back(frameFile(n));
    std::sort(want.begin(), want.end());
    EXPECT_EQ(files("frames"), want);
    for (const std::string& f : kept) EXPECT_EQ(slurp(dir + "/frames/" + f), "mine") << f;
    for (std::size_t n = 1; n <= executions; ++n)
        EXPECT_EQ(readPng(dir + "/frames/" + frameFile(n)).width, 16) << "a frame of this run";

    // the same run again: its own frames are replaced, nothing else is said to go
    const Ran again = run({"play", TIMELINES "/worked.tl", "--frames", "frames", "--size", "16"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find("removed " + std::to_string(executions) + " frames"),
              std::string::npos)
        << again.out;
    EXPECT_EQ(files("frames"), want);
}

TEST_F(Program, GrowSaysWhatItsPictureAndItsRunLack) {
    struct Case {
        std::vector<std::string> args;
        const char* summary;  // in standard output
        bool settled, blank;  // whether standard error says otherwise
    };
    const Case cases[] = {
        {{"grow", "--levels", "3"}, "grow: 3 levels, 12 segments, 24 entries\n", true, false},
        // the root alone after one execution: one level, not the 13 asked for
        {{"grow", "--max-executions", "1"}, "grow: 1 level, 0 segments, 0 entries\n", false, true},
        {{"grow", "--levels", "0"}, "grow: 0 levels, 0 segments, 0 entries\n", true, true},
        {{"grow", "--levels", "3", "--max-executions", "2"},
         "grow: 2 levels, 3 segments, 6 entries\n",
         false,
         false},
        // a NaN aperture: every segment has a NaN end, nothing finite to draw
        {{"grow", "--levels", "3", "--aperture", "nan"},
         "grow: 3 levels, 12 segments, 24 entries\n",
         true,
         true},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--png", "p.png", "--size", "32"});
        const Ran r = run(args);
        ASSERT_EQ(r.status, 0) << c.summary << r.err;
        EXPECT_EQ(files(), std::vector<std::string>{"p.png"}) << "the picture is written";
        EXPECT_NE(r.out.find(c.summary), std::string::npos) << r.out;
        std::string err;
        if (c.blank)
            err += "tarvelin: warning: p.png: no finite segment to draw, the picture is blank\n";
        if (!c.settled)
            err += "tarvelin: not settled: --max-executions " + c.args.back() +
                   " stopped the run before two executions in a row published the same list; "
                   "give a larger --max-executions to run longer\n";
        EXPECT_EQ(r.err, err) << c.summary;
        EXPECT_EQ(r.out.find("not settled"), std::string::npos) << "said on standard error";
        unlink((dir + "/p.png").c_str());
    }
}

TEST_F(Program, InfoShowsThePortTable) {
    const Ran r = run({"info"});
    ASSERT_EQ(r.status, 0) << r.err;
    const char* rows[] = {
        "name +tarvelin",
        "description +Oskvend - Tree structure implementation",
        "execution mode +1 ",
        "time mode +0 ",
        "input_addLevel +input +Boolean +addLevel",
        "input_removeLevel +input +Boolean +removeLevel",
        "input_aperture +input +Number \\(double\\) +aperture",
        "input_delay +input +Number \\(double\\) +growDelay",
        "input_numDiv +input +Index \\(unsigned 64-bit\\) +numDiv",
        "output_struct +output +Structure +vertices",
    };
    for (const char* row : rows)
        EXPECT_TRUE(std::regex_search(r.out, std::regex(std::string("(^|\n)") + row)))
            << row << "\n"
            << r.out;
}

TEST_F(Program, HelpAndVersion) {
    for (const char* command : {"grow", "play", "info"}) {
        const Ran r = run({command, "--help"});
        EXPECT_EQ(r.status, 0) << command;
        EXPECT_EQ(r.out.rfind(std::string("usage: tarvelin ") + command, 0), 0u) << r.out;
        EXPECT_TRUE(files().empty()) << "--help runs nothing";
    }
    EXPECT_EQ(run({"--help"}).status, 0);
    const Ran v = run({"--version"});
    EXPECT_EQ(v.status, 0);
    EXPECT_TRUE(std::regex_match(v.out, std::regex("tarvelin [0-9]+\\.[0-9]+\\.[0-9]+\n")))
        << v.out;
}

}  // namespace
}  // namespace tarvelin::program
