// `tarvelin live` as its command line starts it: the ports it starts with, a bad set-up refused
// before serving, a loopback address not warned about; live --play: the address first, the
// replay served (the very trace and tree `play` gives), a signal ends it; and --trace written
// whole whatever befalls it (nothing executed, a FIFO nobody reads yet, no file descriptor
// left). The servers listen on loopback only (127.0.0.1, port 0, unless a case tries another);
// every wait is bounded.
#include "harness/Http.h"
#include "harness/LiveProcess.h"
#include "harness/Page.h"
#include "harness/Playing.h"
#include "harness/Sockets.h"
#include "harness/Usage.h"
#include "support/Files.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tarvelin::program::live {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

using harness::cpuSeconds;
using harness::get;
using harness::grownTimeline;
using harness::HeldPort;
using harness::kStep;
using harness::LiveProcess;
using harness::Page;
using harness::rawExchange;
using harness::rawStatus;
using harness::runPlay;
using harness::stallingConnection;
using harness::startPlaying;
using testsupport::slurp;
using testsupport::TempFolder;

// The ports start with grow's shape, or the one given on the command line,
// and the state at connect describes them with those values.
TEST(LiveCommand, PortsStartWithGrowsShapeOrTheOneGiven) {
    const TempFolder temp;
    const std::string& folder = temp.path();
    ASSERT_FALSE(folder.empty());
    const struct {
        std::vector<std::string> args;
        const char *aperture, *delay, *numDiv;
    } cases[] = {
        {{}, "0.5", "1", "3"},
        {{"--aperture", "0.25", "--delay=0.9", "--divisions", "2"}, "0.25", "0.9", "2"},
        {{"--aperture=-inf"}, "-inf", "1", "3"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--port", "0", "--node", "core"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        LiveProcess server;
        ASSERT_TRUE(server.start(args, folder));
        const uint16_t port = server.port();
        ASSERT_NE(port, 0) << server.err();
        Page page(port);
        ASSERT_EQ(page.open(), 101);
        auto state = page.until("state");
        ASSERT_TRUE(state);
        const json& ports = state->j["ports"];
        EXPECT_EQ(ports["input_addLevel"], false);
        EXPECT_EQ(ports["input_aperture"], c.aperture);
        EXPECT_EQ(ports["input_delay"], c.delay);
        EXPECT_EQ(ports["input_numDiv"], c.numDiv);
        for (const json& p : state->j["description"]["ports"])
            EXPECT_EQ(p["default"], ports[p["key"].get<std::string>()]) << p["key"];
        page.drop();
        EXPECT_EQ(server.terminate(), 0) << server.err();
    }
}

TEST(LiveCommand, BadSetUpIsRefusedBeforeServing) {
    const TempFolder temp;
    const std::string& folder = temp.path();
    ASSERT_FALSE(folder.empty());
    // a port this process holds
    const HeldPort held;
    const std::string busy = std::to_string(held.port());
    std::ofstream(folder + "/bad.tl") << "1 0 0.5 1 3\nstop\n1 0 half 1 3\n";
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"--port", busy}, "in use"},
        {{"--port", "0", "--host", "999.1.1.1"}, "not an IP address"},
        {{"--port", "0", "--host", "localhost"}, "not an IP address"},
        {{"--port", "0", "--rate", "0"}, "--rate"},
        {{"--port", "0", "--rate", "241"}, "--rate"},
        {{"--port", "0", "--play", folder + "/missing.tl"}, "missing.tl"},
        {{"--port", "0", "--play", folder + "/bad.tl"}, "bad.tl:3: "},
        {{"--port", "0", "--node", "qc"}, "not an engine"},
        {{"--port", "70000"}, "--port"},
        {{"--port", "0", "--aperture", "wide"}, "--aperture"},
        {{"--port", "0", "--divisions", "-1"}, "--divisions"},
    };
    for (const auto& c : cases) {
        LiveProcess p;
        ASSERT_TRUE(p.start(c.args, folder));
        EXPECT_EQ(p.firstLine(), "") << c.says;  // never served
        EXPECT_EQ(p.wait(), 2) << c.says;
        EXPECT_NE(p.err().find(c.says), std::string::npos) << p.err();
    }
}

// IPv4's loopback mapped into IPv6 is loopback: no warning that anyone can reach it.
TEST(LiveCommand, MappedLoopbackIsNotWarnedAbout) {
    const TempFolder temp;
    for (const std::string& host : {std::string("::ffff:127.0.0.1"), std::string("127.0.0.2")}) {
        LiveProcess server;
        ASSERT_TRUE(server.start({"--port", "0", "--host", host}, temp.path()));
        const std::string line = server.firstLine();
        const std::string shown = host.find(':') != std::string::npos ? "[" + host + "]" : host;
        EXPECT_EQ(line.rfind("tarvelin live: http://" + shown + ":", 0), 0u)
            << line << server.err();
        EXPECT_EQ(server.terminate(), 0) << server.err();
        EXPECT_EQ(server.err().find("warning"), std::string::npos) << host << ": " << server.err();
    }
}

// --- live --play: the address first, the replay served, a signal ends it

TEST(LivePlay, TheAddressComesFirstThenTheTrace) {
    const TempFolder temp;
    const std::string timeline = "1 0 0.5 1 3\n1 0 0.5 1 3\nstop\n1 0 0.5 1 3\n";
    LiveProcess server;
    const uint16_t port = startPlaying(server, temp.path(), timeline, {"--trace", "-"});
    ASSERT_NE(port, 0) << "the first line names the address: " << server.err();
    Page page(port);
    ASSERT_EQ(page.open(), 101);
    ASSERT_TRUE(page.replayed());  // whole, not stopped by the signal below
    page.drop();
    EXPECT_EQ(server.terminate(), 0) << server.err();
    ASSERT_EQ(runPlay({temp / "play.tl", "--trace", temp / "play.trace"}), 0);
    EXPECT_EQ(server.rest(), slurp(temp.path() + "/play.trace"));
}

// A page told that the replay has ended exports the tree it ended with: the
// very CSV `play` writes of the same timeline. A thousand steps at ten
// levels, so that the page joins while the replay runs, then two levels more:
// the replay shows its latest list only every 100 ms, so the last list comes
// after the last it showed (and before the page is told the replay has ended).
TEST(LivePlay, APageToldTheReplayEndedExportsTheTreeItEndedWith) {
    std::string timeline = grownTimeline(10);
    for (int k = 0; k < 1000; ++k) timeline += k % 2 == 0 ? "0 1 0.5 0.9 3\n" : "1 0 0.5 0.9 3\n";
    timeline += grownTimeline(2);
    const TempFolder temp;
    LiveProcess server;
    const uint16_t port = startPlaying(server, temp.path(), timeline);
    ASSERT_NE(port, 0) << server.err();
    Page page(port);
    ASSERT_EQ(page.open(), 101);
    ASSERT_TRUE(page.replayed());
    const auto res = rawExchange(port, get(port, "/export/list.csv"));
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200);
    page.drop();
    EXPECT_EQ(server.terminate(), 0) << server.err();
    ASSERT_EQ(runPlay({temp / "play.tl", "--node", "core", "--csv", temp / "play.csv"}), 0);
    EXPECT_TRUE(res->body == slurp(temp / "play.csv"))
        << std::count(res->body.begin(), res->body.end(), '\n') << " lines exported";
}

// A signal during a long replay ends it between two steps: the trace is
// written whole up to there and the program exits 0. While it replays, a
// page is shown it: its progress and its lists; requests wait for its end.
class LivePlaySignal : public ::testing::TestWithParam<int> {};

TEST_P(LivePlaySignal, EndsTheReplayWithTheTraceWhole) {
    // ten levels, then a level taken away and given back in turn: every
    // execution regenerates and is hashed, about a millisecond each
    std::string timeline;
    for (int k = 0; k < 10; ++k) timeline += "1 0 0.5 0.9 3\n";
    for (int k = 0; k < 50000; ++k) timeline += k % 2 == 0 ? "0 1 0.5 0.9 3\n" : "1 0 0.5 0.9 3\n";
    const TempFolder temp;
    LiveProcess server;
    const uint16_t port =
        startPlaying(server, temp.path(), timeline, {"--trace", temp / "live.trace"});
    ASSERT_NE(port, 0) << server.err();
    Page page(port);
    ASSERT_EQ(page.open(), 101);
    auto state = page.next();
    ASSERT_TRUE(state);
    ASSERT_TRUE(state->j.contains("replay")) << "the replay ended too soon for this test";
    EXPECT_LT(state->j["replay"]["done"], state->j["replay"]["of"]);
    EXPECT_EQ(state->j["replay"]["of"], 50010);
    page.send(kStep);
    auto refused = page.until("error");
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->j["message"].get<std::string>().find("replayed"), std::string::npos);
    ASSERT_TRUE(page.until("list"));
    auto later = page.until("state");
    ASSERT_TRUE(later && later->j.contains("replay"));

    EXPECT_EQ(server.terminate(GetParam()), 0) << server.err();
    const std::string trace = slurp(temp / "live.trace");
    const std::size_t lines =
        static_cast<std::size_t>(std::count(trace.begin(), trace.end(), '\n'));
    ASSERT_GT(lines, 10u);
    ASSERT_LT(lines, 50010u) << "the replay was not stopped";
    // the very lines `play` writes for as many executions
    std::istringstream in(timeline);
    std::string prefix, line;
    for (std::size_t k = 0; k < lines && std::getline(in, line); ++k) prefix += line + "\n";
    std::ofstream(temp / "prefix.tl") << prefix;
    ASSERT_EQ(runPlay({temp / "prefix.tl", "--node", "core", "--trace", temp / "play.trace"}), 0);
    EXPECT_EQ(slurp(temp / "play.trace"), trace);
}

INSTANTIATE_TEST_SUITE_P(Signals, LivePlaySignal, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) {
                             return std::string(info.param == SIGINT    ? "SIGINT"
                                                : info.param == SIGTERM ? "SIGTERM"
                                                                        : "SIGHUP");
                         });

// One timeline player (Player.h) behind play and live --play: step orders
// that the two once took differently give the same trace through both, on
// either engine; and the live host's session is the timeline begun with the
// start the player adds before anything else, its "stopped" set when stop was
// the last call (a start added after the first hook would give the same
// trace, as a start empties the list, but not the same history or flag).
TEST(Player, StepOrdersGiveTheSameTraceInPlayAndLive) {
    const std::string grow = "1 0 0.5 1 3\n1 0 0.5 1 3\n1 0 0.5 3 2\n";
    const struct {
        const char* name;
        std::string timeline;
    } cases[] = {
        {"a hook before any start", "enable\n" + grow + "disable\n" + grow},
        {"disable before any start", "disable\n" + grow},
        {"stop before any start", "stop\n" + grow},
        {"stop then execute", "start\n" + grow + "stop\n" + grow},
        {"disable then enable then execute", grow + "disable\nenable\n" + grow},
        {"start twice", "start\nstart\n" + grow + "start\nstart\n" + grow},
        {"hooks only", "enable\nstop\n"},
    };
    const TempFolder temp;
    const std::string& folder = temp.path();
    ASSERT_FALSE(folder.empty());
    for (const char* engine : {"core", "plugin"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + engine);
            const std::string timeline = folder + "/steps.tl";
            std::ofstream(timeline) << c.timeline;
            const std::string played = folder + "/play.trace", live = folder + "/live.trace";
            std::remove(played.c_str());
            std::remove(live.c_str());
            const std::string play = std::string(TARVELIN_EXE) + " play '" + timeline +
                                     "' --node " + engine + " --trace '" + played + "' >'" +
                                     folder + "/play.out'";
            ASSERT_EQ(std::system(play.c_str()), 0) << play;
            LiveProcess server;
            ASSERT_TRUE(server.start(
                {"--port", "0", "--node", engine, "--trace", live, "--play", timeline}, folder));
            const uint16_t port = server.port();
            ASSERT_NE(port, 0) << server.err();
            // the replay runs while serving: a signal before its end would end it there
            Page page(port);
            ASSERT_EQ(page.open(), 101);
            const auto state = page.replayed();
            ASSERT_TRUE(state);
            page.drop();
            ASSERT_EQ(server.terminate(), 0) << server.err();
            const bool begunWithStart = c.timeline.rfind("start\n", 0) == 0;
            EXPECT_EQ(state->j["history"], (begunWithStart ? "" : "start\n") + c.timeline);
            const bool endsWithStop = c.timeline.size() >= 5 &&
                                      c.timeline.compare(c.timeline.size() - 5, 5, "stop\n") == 0;
            EXPECT_EQ(state->j["stopped"], endsWithStop);
            const std::string want = slurp(played);
            EXPECT_EQ(slurp(live), want);
            const bool executes = c.timeline.find(grow) != std::string::npos;
            EXPECT_EQ(want.empty(), !executes) << want;
        }
    }
}

// --- --trace: written whole whatever befalls it

// How many times `what` occurs in `text`.
std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// The trace lines "N ENTRIES DIGEST" numbered 1, 2, ... without a gap; their
// count, or -1.
long numberedLines(const std::string& trace) {
    std::istringstream in(trace);
    long n = 0;
    for (std::string line; std::getline(in, line);)
        if (std::atol(line.c_str()) != ++n) return -1;
    return n;
}

// With nothing executed the trace is an empty file, as play writes it.
TEST(LiveTrace, NothingExecutedWritesAnEmptyTrace) {
    const TempFolder temp;
    std::ofstream(temp / "empty.tl") << "# nothing\n";
    LiveProcess server;
    ASSERT_TRUE(server.start(
        {"--port", "0", "--play", temp / "empty.tl", "--trace", temp / "live.trace"}, temp.path()));
    ASSERT_NE(server.port(), 0) << server.err();
    EXPECT_EQ(server.terminate(), 0) << server.err();
    struct stat st {};
    ASSERT_EQ(stat((temp / "live.trace").c_str(), &st), 0) << "no trace written";
    EXPECT_EQ(st.st_size, 0);
    ASSERT_EQ(runPlay({temp / "empty.tl", "--trace", temp / "play.trace"}), 0);
    EXPECT_EQ(slurp(temp / "play.trace"), slurp(temp / "live.trace"));
}

// A FIFO nobody reads yet: a signal ends the session at once and the trace
// waits, said so, for its reader, which gets all of it; any of the three
// signals once more gives it up, the trace not written, exit 1.
TEST(LiveTrace, AFifoWithNoReaderNeitherHangsNorLosesTheTrace) {
    struct Case {
        int first;
        int again;  // 0: a reader comes instead
        // the second as the pages close, before the wait (one that reads
        // nothing is given half a second)
        bool whilePagesClose = false;
    };
    const Case cases[] = {
        {SIGTERM, 0},           {SIGHUP, 0},      {SIGTERM, SIGTERM}, {SIGINT, SIGINT},
        {SIGHUP, SIGHUP},       {SIGINT, SIGHUP}, {SIGHUP, SIGTERM},  {SIGHUP, SIGHUP, true},
        {SIGTERM, SIGINT, true}};
    // each case a server and a FIFO of its own, all at once: most of a case is
    // waiting (for the executions, the notice, the signals' effects)
    const auto check = [](const Case& c) {
        const TempFolder temp;
        const std::string fifo = temp / "trace.fifo";
        SCOPED_TRACE(std::string(strsignal(c.first)) + ", then " +
                     (c.again != 0 ? strsignal(c.again) : "a reader") +
                     (c.whilePagesClose ? " as the pages close" : ""));
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        LiveProcess server;
        ASSERT_TRUE(server.start(
            {"--port", "0", "--node", "core", "--rate", "240", "--trace", fifo}, temp.path()));
        const uint16_t port = server.port();
        ASSERT_NE(port, 0) << server.err();
        {
            Page page(port);
            ASSERT_EQ(page.open(), 101);
            for (int k = 0; k < 5; ++k) ASSERT_TRUE(page.until("executed"));
        }
        Page stuck(port);
        if (c.whilePagesClose) {
            stuck.stall();
            ASSERT_EQ(stuck.open(), 101);
            ASSERT_TRUE(stuck.waitForBytes(1, 5s));
        }
        // the second signal gives the trace up: exit 1, and said so
        const auto givesUp = [&] {
            kill(server.pid(), c.again);
            EXPECT_EQ(server.wait(5s), 1) << server.err();
            EXPECT_NE(server.err().find("nobody read it; the trace was not written"),
                      std::string::npos)
                << server.err();
        };
        kill(server.pid(), c.first);
        if (c.whilePagesClose) {
            bool listening = true;
            for (int tries = 0; tries < 200 && listening; ++tries) {
                listening = rawStatus(port, get(port, "/")) != 0;
                if (listening) std::this_thread::sleep_for(5ms);
            }
            ASSERT_FALSE(listening);
            givesUp();
            ASSERT_EQ(unlink(fifo.c_str()), 0);
            return;
        }
        // the session ends: no longer served, and the wait is said, with how to give it up
        bool said = false;
        for (int tries = 0; tries < 100 && !said; ++tries) {
            said = server.err().find("waiting for a reader") != std::string::npos &&
                   server.err().find("once more gives up") != std::string::npos;
            if (!said) std::this_thread::sleep_for(50ms);
        }
        EXPECT_TRUE(said) << server.err();
        EXPECT_EQ(rawStatus(port, get(port, "/")), 0) << "still serving";
        if (c.again == 0) {
            std::string got;
            std::thread read([&] {
                const int fd = open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
                char buf[4096];
                for (ssize_t n; fd >= 0 && (n = ::read(fd, buf, sizeof buf)) > 0;)
                    got.append(buf, static_cast<std::size_t>(n));
                if (fd >= 0) close(fd);
            });
            EXPECT_EQ(server.wait(10s), 0) << server.err();
            // a reader left waiting by a server that never wrote: let it go
            const int release = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (release >= 0) close(release);
            read.join();
            EXPECT_GE(numberedLines(got), 5) << got;
        } else {
            givesUp();
        }
        ASSERT_EQ(unlink(fifo.c_str()), 0);
    };
    std::vector<std::thread> runs;
    for (const Case& c : cases) runs.emplace_back(check, std::cref(c));
    for (std::thread& run : runs) run.join();
}

// Out of file descriptors (the pages take them all under a low limit): the
// accept loop pauses instead of spinning, the trace writes that fail are said
// and tried again, and the session goes on; once pages leave, new ones are
// served and the trace is whole.
TEST(LiveTrace, RunningOutOfFilesEndsNothing) {
#ifdef __SANITIZE_ADDRESS__
    // UndefinedBehaviorSanitizer's type check probes memory through a pipe of its
    // own: with no descriptor left it takes every object for a bad one
    GTEST_SKIP() << "the sanitizers need file descriptors of their own";
#endif
    const TempFolder temp;
    LiveProcess server;
    server.limitFiles(48);
    ASSERT_TRUE(server.start({"--port", "0", "--node", "core", "--trace", temp / "live.trace"},
                             temp.path()));
    const uint16_t port = server.port();
    ASSERT_NE(port, 0) << server.err();
    std::vector<std::unique_ptr<Page>> pages;
    for (int k = 0; k < 60; ++k) {
        pages.push_back(std::make_unique<Page>(port));
        if (pages.back()->open("", {}, 1s) != 101) break;
    }
    ASSERT_LT(pages.size(), 60u) << "the limit was never reached";
    // more connections wait in the listen queue
    std::vector<int> waiting;
    for (int k = 0; k < 20; ++k) waiting.push_back(stallingConnection(port));
    const double before = cpuSeconds(server.pid());
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(2500ms);
    const double used = cpuSeconds(server.pid()) - before;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("out of files with %zu pages: %.2f s of CPU in %.2f s\n", pages.size() - 1, used,
                wall);
    EXPECT_LT(used, 0.5 * wall) << "CPU " << used << " s in " << wall << " s";
    EXPECT_EQ(waitpid(server.pid(), nullptr, WNOHANG), 0) << "the server ended: " << server.err();
    EXPECT_EQ(occurrences(server.err(), "cannot accept a connection"), 1u) << server.err();
    EXPECT_NE(server.err().find("trying again every second"), std::string::npos) << server.err();

    pages.clear();
    for (int fd : waiting)
        if (fd >= 0) close(fd);
    int status = 0;
    for (int tries = 0; tries < 100 && status != 101; ++tries) {
        Page again(port);
        status = again.open("", {}, 1s);
        if (status != 101) std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(status, 101) << server.err();
    bool again = false;
    for (int tries = 0; tries < 60 && !again; ++tries) {
        again = server.err().find("written again") != std::string::npos;
        if (!again) std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(again) << server.err();
    ASSERT_EQ(server.terminate(), 0) << server.err();
    EXPECT_GT(numberedLines(slurp(temp / "live.trace")), 30);
}

}  // namespace
}  // namespace tarvelin::program::live
