// End to end: runs the built program and checks what it writes against the
// generator core run directly with the same inputs.
#include <tarvelin/timeline/Parser.h>
#include "export/CsvObj.h"
#include "export/Trace.h"
#include "render/Render.h"

#include <tarvelin/core/tarvelinPlugIn.h>

#include "ProgramRun.h"
#include "RandomTimeline.h"
#include "support/CoreFrame.h"

#include <gtest/gtest.h>

#include <cairo.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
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
    ASSERT_EQ(symlink("gone", (dir + "/frames.link").c_str()), 0);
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
        // no folder is made through a dangling link: said before the first pass
        {{"grow", "--frames", "frames.link"},
         "tarvelin: frames.link: a link to gone, which does not exist\n"},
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
        EXPECT_EQ(files(), (std::vector<std::string>{"frames.link", "ok.tl"}));
    }
}

// A null device of our own (character 1, 3, as /dev/null is), and whether it
// still is one, so a test that writes it can tell it was written in place.
std::string makeNullDevice(const std::string& dir) {
    const std::string path = dir + "/null";
    return mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0 ? path : std::string();
}

bool isNullDevice(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, 3);
}

TEST_F(Program, ANullDeviceAsAnOutputStaysACharacterDevice) {
    const std::string null = makeNullDevice(dir);
    if (null.empty()) GTEST_SKIP() << "mknod needs root: " << std::strerror(errno);
    const Ran r = run({"play", TIMELINES "/worked.tl", "--png", null, "--size", "32"});
    EXPECT_TRUE(isNullDevice(null)) << null << " was replaced";
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(files(), std::vector<std::string>{"null"});
}

TEST_F(Program, OutputsThatContradictEachOtherExitTwo) {
    const std::string timeline = "start\n1 0 0.5 1 3\n";
    spit(dir + "/in.tl", timeline);
    ASSERT_EQ(symlink("in.tl", (dir + "/in.link").c_str()), 0);
    ASSERT_EQ(symlink("c.csv", (dir + "/c.link").c_str()), 0);
    ASSERT_EQ(symlink("frames/frame-00001.png", (dir + "/frame.link").c_str()), 0);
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
        // where the link leads counts, as for two outputs
        {{"grow", "--png", "frame.link", "--frames", "frames"},
         "",
         "tarvelin: --png frame.link: is in the folder of --frames frames under a frame's name "
         "(frame-NNNNN.png)\n"},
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
        EXPECT_EQ(files(),
                  (std::vector<std::string>{"c.link", "frame.link", "frames", "in.link", "in.tl"}))
            << c.err;
        EXPECT_TRUE(files("frames").empty()) << c.err;
        EXPECT_EQ(slurp(dir + "/in.tl"), timeline) << c.err;
    }
    // written in place, a device may take several outputs
    const std::string null = makeNullDevice(dir);
    if (null.empty()) GTEST_SKIP() << "mknod needs root: " << std::strerror(errno);
    const Ran r = run({"play", "in.tl", "--csv", null, "--obj", null, "--trace", null});
    EXPECT_TRUE(isNullDevice(null)) << null << " was replaced";
    EXPECT_EQ(r.status, 0) << r.err;
}

// A timeline kept in the frames folder under a frame's name would be removed
// as an earlier run's frame, or replaced by this run's: refused as any output
// that is the timeline being read, whichever name or stream it is read by.
TEST_F(Program, ATimelineUnderAFramesNameInTheFramesFolderIsRefused) {
    const std::string timeline = "1 0 0.5 1 3\n1 0 0.5 1 3\n";
    ASSERT_EQ(mkdir((dir + "/d").c_str(), 0755), 0);
    for (const char* name : {"frame-00003.png", "frame-00500.png"})
        spit(dir + "/d/" + name, timeline);
    ASSERT_EQ(link((dir + "/d/frame-00003.png").c_str(), (dir + "/kept.tl").c_str()), 0);
    struct Case {
        std::vector<std::string> args;
        std::string stdinFile;
        const char* err;
    };
    const Case cases[] = {
        {{"play", "d/frame-00003.png", "--frames", "d"},
         "",
         "tarvelin: --frames d: d/frame-00003.png is the timeline being read\n"},
        {{"play", "d/frame-00500.png", "--frames", "d", "--size", "16"},
         "",
         "tarvelin: --frames d: d/frame-00500.png is the timeline being read\n"},
        {{"play", "-", "--frames", "d"},
         dir + "/d/frame-00500.png",
         "tarvelin: --frames d: d/frame-00500.png is the timeline being read\n"},
        // a hard link is the same file
        {{"play", "kept.tl", "--frames", "./d"},
         "",
         "tarvelin: --frames ./d: ./d/frame-00003.png is the timeline being read\n"},
    };
    for (const Case& c : cases) {
        const Ran r = run(c.args, c.stdinFile);
        EXPECT_EQ(r.status, 2) << c.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(files("d"), (std::vector<std::string>{"frame-00003.png", "frame-00500.png"}));
        for (const char* name : {"frame-00003.png", "frame-00500.png"})
            EXPECT_EQ(slurp(dir + "/d/" + name), timeline) << name;
    }
    // a link under a frame's name is removed itself: what it names is not touched
    unlink((dir + "/d/frame-00003.png").c_str());
    unlink((dir + "/d/frame-00500.png").c_str());
    ASSERT_EQ(symlink("../kept.tl", (dir + "/d/frame-00004.png").c_str()), 0);
    const Ran r = run({"play", "d/frame-00004.png", "--frames", "d", "--size", "16"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp(dir + "/kept.tl"), timeline);
    EXPECT_EQ(files("d"), (std::vector<std::string>{"frame-00001.png", "frame-00002.png"}));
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
        // the trace on standard output fails alone: the report on standard error follows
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
        // larger than a buffer: the GLB's writer fails while it writes
        {{"grow", "--levels", "9", "--glb", "full"},
         "",
         "tarvelin: full: No space left on device\n"},
    };
    for (const Case& c : cases) {
        const Ran r = run(c.args, "", c.stdoutFile);
        EXPECT_EQ(r.status, 1) << c.args.front();
        EXPECT_EQ(r.err.substr(0, std::strlen(c.err)), c.err);
        EXPECT_EQ(r.err.find("tarvelin: ", 1), std::string::npos) << "one failure: " << r.err;
        struct stat st;
        ASSERT_EQ(lstat(full.c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device was replaced";
    }
}

// A file name is shown as every message shows what the user typed: a byte
// outside printable ASCII as \xNN, in the report's lines and in a failed
// write's reason alike.
TEST_F(Program, FileNamesAreShownEscaped) {
    const std::string esc = "\x1b[2J", shown = "\\x1b[2J";  // a terminal's clear screen
    const Ran r =
        run({"grow", "--levels", "2", "--size", "8", "--png", "p" + esc + ".png", "--svg",
             "s" + esc + ".svg", "--csv", "c" + esc + ".csv", "--obj", "o" + esc + ".obj", "--glb",
             "g" + esc + ".glb", "--frames", "f" + esc, "--animation", "a" + esc + ".gif"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const std::string& line :
         {"wrote p" + shown + ".png (8x8)", "wrote s" + shown + ".svg (8x8)",
          "wrote c" + shown + ".csv", "wrote o" + shown + ".obj",
          "wrote g" + shown + ".glb (3 line segments)", "wrote a" + shown + ".gif (",
          "frames in f" + shown + "\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
    spit(dir + "/t" + esc + ".tl", "1 0 0.5 1 3\n");
    const Ran p = run({"play", "t" + esc + ".tl", "--trace", "t" + esc + ".txt"});
    ASSERT_EQ(p.status, 0) << p.err;
    EXPECT_NE(p.out.find("wrote t" + shown + ".txt\n"), std::string::npos) << p.out;

    // writers that give their own reason: the pictures, the GLB, the animation
    for (const char* ext : {".png", ".svg", ".glb", ".gif"}) {
        const std::string full = "full" + esc + ext;
        if (mknod((dir + "/" + full).c_str(), S_IFCHR | 0600, makedev(1, 7)) != 0)
            GTEST_SKIP() << "mknod needs root: " << std::strerror(errno);
        const std::string option = ext == std::string(".gif")   ? "--animation"
                                   : ext == std::string(".png") ? "--png"
                                   : ext == std::string(".svg") ? "--svg"
                                                                : "--glb";
        const Ran f = run({"grow", "--levels", "2", "--size", "8", option, full});
        EXPECT_EQ(f.status, 1) << ext;
        EXPECT_EQ(f.err, "tarvelin: full" + shown + ext + ": No space left on device\n");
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

// The names of a descriptor the program holds: written through it where it
// stands, so a file the shell opened to append keeps what it held, and the
// report lines come in their order around the output.
TEST_F(Program, DescriptorNamesAreWrittenThroughInPlace) {
    struct Case {
        std::string name, redirect;  // the output's name, and the shell's redirection of the log
        bool report;                 // whether the report goes to the log too
    };
    const Case cases[] = {
        {"/dev/stdout", ">>log.txt 2>.err", true},       {"/dev/fd/1", ">>log.txt 2>.err", true},
        {"/proc/self/fd/1", ">>log.txt 2>.err", true},   {"/dev/stderr", ">.out 2>>log.txt", false},
        {"/dev/fd/7", ">.out 2>.err 7>>log.txt", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        spit(dir + "/log.txt", "earlier\n");
        struct stat before;
        ASSERT_EQ(stat((dir + "/log.txt").c_str(), &before), 0);
        const std::string cmd = "cd " + quote(dir) + " && " + quote(TARVELIN_EXE) +
                                " grow --levels 2 --png t.png --size 16 --csv " + c.name + " " +
                                c.redirect + " </dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << slurp(dir + "/.err");
        const std::string log = slurp(dir + "/log.txt");
        const std::size_t csv = log.find("x,y,z,w\n");
        ASSERT_EQ(log.rfind("earlier\n", 0), 0u) << log;
        ASSERT_NE(csv, std::string::npos) << log;
        if (c.report) {
            EXPECT_LT(log.find("wrote t.png"), csv) << log;
            EXPECT_GT(log.find("wrote " + c.name), csv) << log;
        }
        struct stat after;
        ASSERT_EQ(stat((dir + "/log.txt").c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << "written in place, not renamed over";
        for (const char* f : {".out", ".err", "t.png"}) std::filesystem::remove(dir + "/" + f);
        EXPECT_EQ(files(), std::vector<std::string>{"log.txt"});
    }
}

// What stands in the frames folder under a frame's name and is no file: a
// FIFO would hang the run, a device take the frame, a socket or a folder fail
// it late. Refused before anything runs, naming it.
TEST_F(Program, NonFilesUnderAFrameNameAreRefusedBeforeTheRun) {
    struct Case {
        const char* kind;
        std::function<bool(const std::string&)> make;
    };
    const Case cases[] = {
        {"a FIFO", [](const std::string& p) { return mkfifo(p.c_str(), 0600) == 0; }},
        {"a device",
         [](const std::string& p) { return mknod(p.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0; }},
        {"a socket",
         [](const std::string& p) {
             sockaddr_un addr{};
             addr.sun_family = AF_UNIX;
             if (p.size() >= sizeof addr.sun_path) return false;
             std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
             const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
             const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
             close(fd);  // the socket's name stays
             return ok;
         }},
        {"a folder", [](const std::string& p) { return mkdir(p.c_str(), 0755) == 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        std::filesystem::remove_all(dir + "/frames");
        ASSERT_EQ(mkdir((dir + "/frames").c_str(), 0755), 0);
        spit(dir + "/frames/frame-00001.png", "earlier");
        if (!c.make(dir + "/frames/frame-00002.png")) {
            std::printf("not checked: %s cannot be made here (%s)\n", c.kind, std::strerror(errno));
            continue;
        }
        const Ran r = run({"grow", "--levels", "3", "--frames", "frames", "--size", "16"});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, std::string("tarvelin: --frames frames: frames/frame-00002.png is ") +
                             c.kind + ", not a frame of an earlier run\n");
        EXPECT_EQ(r.out, "") << "nothing was run";
        EXPECT_EQ(files("frames"),
                  (std::vector<std::string>{"frame-00001.png", "frame-00002.png"}));
        EXPECT_EQ(slurp(dir + "/frames/frame-00001.png"), "earlier");
    }
}

// An earlier run's frame that is a link, to a file outside the folder: the
// link goes, the file it led to keeps its content.
TEST_F(Program, EarlierFramesThatAreLinksAreRemovedNotFollowed) {
    ASSERT_EQ(mkdir((dir + "/frames").c_str(), 0755), 0);
    spit(dir + "/precious.png", "mine");
    ASSERT_EQ(symlink("../precious.png", (dir + "/frames/frame-00001.png").c_str()), 0);
    ASSERT_EQ(symlink((dir + "/precious.png").c_str(), (dir + "/frames/frame-00002.png").c_str()),
              0);
    ASSERT_EQ(symlink("../elsewhere.png", (dir + "/frames/frame-00099.png").c_str()), 0);
    const Ran r = run({"grow", "--levels", "2", "--frames", "frames", "--size", "16"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("removed 3 frames of an earlier run from frames\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(slurp(dir + "/precious.png"), "mine");
    EXPECT_EQ(files(), (std::vector<std::string>{"frames", "precious.png"}));
    for (const std::string& f : files("frames")) {
        struct stat st;
        ASSERT_EQ(lstat((dir + "/frames/" + f).c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << f << " is a frame of this run";
        EXPECT_EQ(readPng(dir + "/frames/" + f).width, 16) << f;
    }
    EXPECT_EQ(files("frames").size(), 10u) << "frame-00099.png went with the others";
}

// A reader that goes away is a failed write like any other: said with the
// output's name, after the other outputs are written, exit status 1.
TEST_F(Program, AReaderThatGoesAwayFailsItsOutputAfterTheOthers) {
    std::string timeline;
    for (int k = 0; k < 6000; ++k) timeline += "0 0 0.5 1 3\n";  // some 130 KB of trace
    spit(dir + "/long.tl", timeline);
    const std::string fifo = dir + "/early.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::vector<std::string> args;
        std::string stdoutFile;  // the FIFO, or "" for a file of the harness's
        std::string err;         // the failure's line, among the others
        std::vector<std::string> written;
    };
    const Case cases[] = {
        {{"play", "long.tl", "--trace", "-", "--csv", "c.csv"},
         fifo,
         "tarvelin: standard output: Broken pipe\n",
         {"c.csv", "early.fifo", "long.tl"}},
        {{"grow", "--levels", "9", "--node", "core", "--size", "16", "--csv", "early.fifo", "--obj",
          "o.obj"},
         "",
         "tarvelin: early.fifo: Broken pipe\n",
         {"early.fifo", "long.tl", "o.obj"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        std::thread reader([&] {
            const int fd = open(fifo.c_str(), O_RDONLY);  // waits for the writer
            char ten[10];
            if (fd >= 0 && read(fd, ten, sizeof ten) > 0) close(fd);
        });
        const Ran r = run(c.args, "", c.stdoutFile);
        const int release = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (release >= 0) close(release);
        reader.join();
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_EQ(files(), c.written);
        for (const std::string& f : c.written) {
            if (f != "early.fifo" && f != "long.tl") {
                EXPECT_GT(slurp(dir + "/" + f).size(), 0u) << f;
            }
        }
        for (const char* f : {"c.csv", "o.obj"}) unlink((dir + "/" + f).c_str());
    }
}

// A FIFO with no reader yet: the program says it waits, then writes to the
// reader that comes.
TEST_F(Program, AFifoWithoutAReaderIsSaidWhileTheProgramWaits) {
    const std::string fifo = dir + "/later.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string said = "tarvelin: waiting for a reader of later.fifo\n";
    std::string got, seen;
    std::thread reader([&] {
        // the reader comes only once the program has said it waits (ten seconds at most)
        for (int k = 0; k < 1000 && seen.find(said) == std::string::npos; ++k) {
            usleep(10000);
            seen = slurp(dir + "/.err");
        }
        std::ifstream in(fifo, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        got = ss.str();
    });
    const Ran r = run({"play", TIMELINES "/worked.tl", "--csv", "later.fifo"});
    const int release = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (release >= 0) close(release);
    reader.join();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, said);
    EXPECT_NE(seen.find(said), std::string::npos) << "said before the reader came";
    EXPECT_EQ(got.substr(0, 8), "x,y,z,w\n");
    EXPECT_NE(r.out.find("wrote later.fifo"), std::string::npos);
}

// The trace hashes a list once, when it is new: the digests of random
// timelines (starts, disables, lists that repeat) are the core's.
TEST_F(Program, TraceOfRandomTimelinesIsWhatTheCoreComputes) {
    robust::Random random(0x7ace5);
    for (int t = 0; t < 6; ++t) {
        SCOPED_TRACE(t);
        const Timeline steps = randomTimeline(random, 80);
        spit(dir + "/random.tl", timelineText(steps));
        const Ran r = run({"play", "random.tl", "--trace", "trace.txt", "--node", "core"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(lines(slurp(dir + "/trace.txt")), runCore(steps).trace);
    }
}

std::string frameFile(std::size_t n) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%05zu.png", n);
    return name;
}

// As cp, run by a user who is not root (root may write any file): a file the
// user may not write is refused before the run; a writable file in a folder
// the user may not write is written in place.
TEST_F(Program, ProtectedFilesAsAUserWhoIsNotRoot) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the program as nobody";
    if (std::system("setpriv --reuid=nobody --regid=nogroup --clear-groups true") != 0)
        GTEST_SKIP() << "setpriv cannot run a program as nobody here";
    ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
    ASSERT_EQ(mkdir((dir + "/closed").c_str(), 0755), 0);  // root's: nobody makes no file here
    spit(dir + "/closed/open.csv", "old");
    ASSERT_EQ(chmod((dir + "/closed/open.csv").c_str(), 0666), 0);
    spit(dir + "/readonly.csv", "old");
    ASSERT_EQ(chmod((dir + "/readonly.csv").c_str(), 0444), 0);
    launcher = "setpriv --reuid=nobody --regid=nogroup --clear-groups ";

    const Ran refused = run({"grow", "--levels", "2", "--png", "t.png", "--csv", "readonly.csv"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "tarvelin: readonly.csv: Permission denied\n");
    EXPECT_EQ(refused.out, "") << "nothing was run";
    EXPECT_EQ(slurp(dir + "/readonly.csv"), "old");

    struct stat before;
    ASSERT_EQ(stat((dir + "/closed/open.csv").c_str(), &before), 0);
    const Ran r = run({"grow", "--levels", "2", "--png", "t.png", "--csv", "closed/open.csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp(dir + "/closed/open.csv").substr(0, 8), "x,y,z,w\n");
    struct stat after;
    ASSERT_EQ(stat((dir + "/closed/open.csv").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "written in place";
    EXPECT_EQ(files("closed"), std::vector<std::string>{"open.csv"});
    EXPECT_EQ(files(), (std::vector<std::string>{"closed", "readonly.csv", "t.png"}));
}

// Frames are names of the program's own: a link another user keeps planting
// under the names still to come is replaced, never written through.
TEST_F(Program, LinksPlantedUnderFrameNamesDuringTheRunAreNotFollowed) {
    ASSERT_EQ(mkdir((dir + "/frames").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir + "/outside").c_str(), 0755), 0);
    spit(dir + "/outside/precious", "mine");
    std::atomic<bool> done{false};
    std::thread planter([&] {
        // every name a frame of this run takes, as soon as it is free again
        // (the removal of an earlier run's frames, the frames' own renames)
        for (int round = 0; round < 20000 && !done; ++round)
            for (std::size_t n = 1; n <= 12; ++n)
                symlink("../outside/precious", (dir + "/frames/" + frameFile(n)).c_str());
    });
    const Ran r = run({"grow", "--levels", "3", "--delay", "3", "--frames", "frames", "--size",
                       "64", "--node", "core"});
    done = true;
    planter.join();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp(dir + "/outside/precious"), "mine");
    EXPECT_EQ(files("outside"), std::vector<std::string>{"precious"});
}

TEST_F(Program, GrowDrawsATreeOfTheAskedSize) {
    const Ran r = run(
        {"grow", "--levels", "7", "--size", "320x240", "--obj", "tree.obj", "--png", "tree.png"});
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
        r.out,
        std::regex("\ntime: executions " + s + " \\(ports " + s + ", node " + s + ", host form " +
                   s + "\\), reading " + s + ", drawing " + s + ", writing " + s + "\n$")))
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
        cases.push_back(
            {"random timeline " + std::to_string(t), {"play", name, "--trace", "trace.txt"}});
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

TEST_F(Program, AFrameThatCannotBeWrittenEndsTheFramesAndTheRunGoesOn) {
    // frame 3 is larger than the file-size limit: the PNG thread's failure
    // ends the frames with the write's reason, frames 1 and 2 are whole, no
    // frame comes after; the run goes on and every other output is
    // attempted: the animation and the trace, larger than the limit too, fail
    // with their reasons, the CSV is written; no temporary file stays (the
    // limit does not kill the program)
    const std::vector<std::string> args = {"play",        TIMELINES "/worked.tl",
                                           "--frames",    "frames",
                                           "--size",      "64",
                                           "--animation", "a.gif",
                                           "--csv",       "last.csv",
                                           "--trace",     "t.txt"};
    const Ran sizes = run(args);
    ASSERT_EQ(sizes.status, 0) << sizes.err;
    struct stat st;
    off_t limit = 0;
    for (int n = 1; n <= 2; ++n) {
        ASSERT_EQ(stat((dir + "/frames/frame-0000" + std::to_string(n) + ".png").c_str(), &st), 0);
        limit = std::max(limit, st.st_size);
    }
    ASSERT_EQ(stat((dir + "/frames/frame-00003.png").c_str(), &st), 0);
    ASSERT_GT(st.st_size, limit) << "frame 3 is the first frame above the limit";
    const std::string csv = slurp(dir + "/last.csv");
    ASSERT_LE(static_cast<off_t>(csv.size()), limit);
    for (const char* f : {"a.gif", "t.txt"}) {
        ASSERT_EQ(stat((dir + "/" + f).c_str(), &st), 0);
        ASSERT_GT(st.st_size, limit) << f;
    }
    for (const std::string& f : files("frames")) unlink((dir + "/frames/" + f).c_str());
    for (const char* f : {"frames", "a.gif", "last.csv", "t.txt"}) remove((dir + "/" + f).c_str());
    ASSERT_TRUE(files().empty());

    launcher = "prlimit --fsize=" + std::to_string(limit) + " ";
    const Ran r = run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "tarvelin: frames/frame-00003.png: File too large\n"
              "tarvelin: a.gif: File too large\n"
              "tarvelin: t.txt: File too large\n");
    EXPECT_EQ(files("frames"), (std::vector<std::string>{"frame-00001.png", "frame-00002.png"}));
    EXPECT_EQ(readPng(dir + "/frames/frame-00002.png").width, 64);
    EXPECT_EQ(files(), (std::vector<std::string>{"frames", "last.csv"}));
    EXPECT_EQ(slurp(dir + "/last.csv"), csv);
    EXPECT_NE(r.out.find("wrote last.csv\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("frames in"), std::string::npos) << r.out;
}

TEST_F(Program, FramesReplaceOnlyTheFramesOfAnEarlierRun) {
    // an earlier, longer run's frames, and files of the user's that only look alike
    ASSERT_EQ(mkdir((dir + "/frames").c_str(), 0755), 0);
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

// play's summary tells the node's levels, on either engine: the root alone is
// one level with no entry, a numDiv set since the tree grew (one its list is
// no full tree of, or 0) leaves them, a removal takes one away at once while
// its level shrinks, and after a disable or a start none are told.
TEST_F(Program, PlayTellsTheNodesLevels) {
    const auto grown = [](int levels, int numDiv) {
        std::string t;
        for (int k = 0; k < levels; ++k) t += "1 0 0.5 0.9 " + std::to_string(numDiv) + "\n";
        return t;
    };
    const struct {
        const char* name;
        std::string timeline;
        const char* summary;
    } cases[] = {
        {"the root alone", grown(1, 3), "play: 1 level, 0 segments, 0 entries\n"},
        {"7 levels at numDiv 2, then 3", grown(7, 2) + "0 0 0.5 0.9 3\n",
         "play: 7 levels, 126 segments, 252 entries\n"},
        {"4 levels at numDiv 3, then 2", grown(4, 3) + "0 0 0.5 0.9 2\n",
         "play: 4 levels, 39 segments, 78 entries\n"},
        {"5 levels at numDiv 3, then 0", grown(5, 3) + "0 0 0.5 0.9 0\n",
         "play: 5 levels, 120 segments, 240 entries\n"},
        {"5 levels, one removed", grown(5, 3) + "0 1 0.5 0.9 3\n",
         "play: 4 levels, 120 segments, 240 entries\n"},
        {"disabled", grown(4, 3) + "disable\n0 0 0.5 0.9 3\n", "play: 0 segments, 0 entries\n"},
        {"started again", grown(4, 3) + "start\n0 0 0.5 0.9 3\n", "play: 0 segments, 0 entries\n"},
    };
    for (const auto& c : cases) {
        spit(dir + "/in.tl", c.timeline);
        for (const char* node : {"plugin", "core"}) {
            const Ran r = run({"play", "in.tl", "--node", node});
            ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
            EXPECT_EQ(r.out.rfind(c.summary, 0), 0u) << c.name << " (" << node << "): " << r.out;
        }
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
