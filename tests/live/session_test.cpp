// A session of `tarvelin live` as its pages see it: a recording replays to the live trace, a page
// that joins late gets the history (cut beyond the server's bound), the levels told and a regrow
// are the node's, a page that is stuck or floods holds nobody up; and how the loop runs the node:
// presses, holds, stop, and what it sends. Each test starts a server of its own on 127.0.0.1,
// port 0, ended with SIGTERM; every wait is bounded.
#include "Protocol.h"
#include "export/Trace.h"
#include "harness/LiveProcess.h"
#include "harness/Page.h"
#include "harness/Playing.h"
#include "harness/Usage.h"
#include "support/Files.h"
#include "support/TempFolder.h"

#include <tarvelin/core/tarvelinPlugIn.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tarvelin::program::live {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

using harness::grownTimeline;
using harness::kAddHeld;
using harness::kAddOff;
using harness::kAddOn;
using harness::kRemoveOff;
using harness::kRemoveOn;
using harness::kStep;
using harness::LiveProcess;
using harness::Page;
using harness::pageAfterReplay;
using harness::replayEnded;
using harness::residentKiB;
using harness::runPlay;
using harness::startPlaying;
using harness::stepLine;
using testsupport::slurp;
using testsupport::TempFolder;

// A page that reads nothing while the node regenerates at every execution
// stalls neither the loop nor the other pages; when it reads again it gets
// the latest list, not every one it missed, and the server has not kept them.
TEST(LiveSession, AStuckPageGetsOnlyTheLatestList) {
    const TempFolder temp;
    const std::string& folder = temp.path();
    ASSERT_FALSE(folder.empty());
    // ten levels: 59,046 entries, 708 KB a list
    std::ofstream grow(folder + "/grow.tl");
    for (int k = 0; k < 10; ++k) grow << "1 0 0.5 0.9 3\n";
    grow.close();
    LiveProcess server;
    ASSERT_TRUE(
        server.start({"--port", "0", "--node", "core", "--play", folder + "/grow.tl"}, folder));
    const uint16_t port = server.port();
    ASSERT_NE(port, 0) << server.err();

    Page stuck(port);
    ASSERT_EQ(stuck.open(), 101);
    Page player(port);
    ASSERT_EQ(player.open(), 101);
    ASSERT_TRUE(player.replayed());
    [[maybe_unused]] const long before = residentKiB(server.pid());
    // a level taken away, then added back, in turn: every execution
    // regenerates the whole list; 200 lists, 142 MB
    constexpr int kSteps = 200;
    uint64_t last = 0;
    for (int k = 0; k < kSteps; ++k) {
        const bool remove = k % 2 == 0;
        player.send(std::string(R"({"type":"set","port":"input_removeLevel","value":)") +
                    (remove ? "true}" : "false}"));
        player.send(std::string(R"({"type":"set","port":"input_addLevel","value":)") +
                    (remove ? "false}" : "true}"));
        player.send(R"({"type":"step"})");
        auto executed = player.until("executed");
        ASSERT_TRUE(executed) << k;
        EXPECT_TRUE(executed->j["regenerated"].get<bool>()) << k;
        last = executed->j["n"];
    }
    [[maybe_unused]] const long after = residentKiB(server.pid());

    uint64_t lists = 0, n = 0, executed = 0;
    Snapshot shown;
    std::string why;
    while (executed < last) {
        auto m = stuck.next();
        ASSERT_TRUE(m) << "after execution " << executed;
        if (m->binary) {
            ASSERT_TRUE(decodeList(m->bytes, &n, &shown, &why)) << why;
            ++lists;
        } else if (m->j["type"] == "executed") {
            executed = m->j["n"];
        }
    }
    EXPECT_EQ(n, last) << "the latest list, last of all";
    EXPECT_EQ(shown.size(), 59046u);
    // the socket's buffers hold a few lists; the rest were never queued
    EXPECT_LT(lists, kSteps / 2u) << lists;
#ifndef __SANITIZE_ADDRESS__
    EXPECT_LT(after - before, 32 * 1024) << before << " KiB, then " << after << " KiB";
#endif
    stuck.drop();
    player.drop();
    EXPECT_EQ(server.terminate(), 0) << server.err();
}

// A page that joins late gets the whole session so far in one state
// message, longer than the backlog that closes a page too slow to follow.
TEST(LiveSession, ALongHistoryReachesANewPageWhole) {
    const TempFolder temp;
    const std::string& folder = temp.path();
    ASSERT_FALSE(folder.empty());
    std::string lines;
    for (int k = 0; k < 850000; ++k) lines += "0 0 0 0 0\n";  // 8.5 MB
    std::ofstream(folder + "/long.tl") << lines;
    LiveProcess server;
    ASSERT_TRUE(
        server.start({"--port", "0", "--node", "core", "--play", folder + "/long.tl"}, folder));
    const uint16_t port = server.port();
    ASSERT_NE(port, 0) << server.err();
    Page page(port);
    ASSERT_EQ(page.open(), 101);
    auto state = page.replayed();
    ASSERT_TRUE(state) << page.error() << " " << page.reason().reason;
    EXPECT_EQ(state->j["executions"], 850000);
    EXPECT_TRUE(state->j["history"] == "start\n" + lines);
    page.drop();
    EXPECT_EQ(server.terminate(), 0) << server.err();
}

// A history longer than the server keeps (History::kLimitBytes, 32 MiB): a
// late page gets its latest lines whole and is told how many came before;
// pages that join share one copy of it, even when they read nothing.
TEST(LiveSession, ALateHistoryBeyondTheBoundIsCutAndShared) {
    const TempFolder temp;
    std::string lines;
    constexpr int kLines = 800000;  // 45 bytes each, 36 MB (numbers in their shortest form)
    for (int k = 0; k < kLines; ++k) lines += "0 0 1.2345678901234567 1.2345678901234567 0\n";
    LiveProcess server;
    const uint16_t port = startPlaying(server, temp.path(), lines);
    ASSERT_NE(port, 0) << server.err();
    Page page(port);
    ASSERT_EQ(page.open(), 101);
    auto state = page.replayed();
    ASSERT_TRUE(state) << page.error();
    const std::string history = state->j["history"];
    const uint64_t dropped = state->j["historyDropped"];
    const std::string whole = "start\n" + lines;
    EXPECT_GT(dropped, 0u);
    EXPECT_LT(history.size(), whole.size());
    EXPECT_GT(history.size(), 30u << 20);
    EXPECT_EQ(history, whole.substr(whole.size() - history.size())) << "whole lines, the latest";
    EXPECT_EQ(dropped + static_cast<uint64_t>(std::count(history.begin(), history.end(), '\n')),
              kLines + 1u);

    // 16 pages that never read: each is given the 33 MB state, none a copy of it
    [[maybe_unused]] const long before = residentKiB(server.pid());
    std::vector<std::unique_ptr<Page>> stuck;
    for (int k = 0; k < 16; ++k) {
        stuck.push_back(std::make_unique<Page>(port));
        ASSERT_EQ(stuck.back()->open(), 101);
    }
    // the last page's state message is on its way once a step after it is answered
    page.send(kStep);
    ASSERT_TRUE(page.until("executed"));
    [[maybe_unused]] const long after = residentKiB(server.pid());
#ifndef __SANITIZE_ADDRESS__
    EXPECT_LT(after - before, 64 * 1024) << before << " KiB, then " << after << " KiB";
#endif
    page.drop();
    stuck.clear();
    EXPECT_EQ(server.terminate(), 0) << server.err();
}

// A recorded session: the history at connect, then every hook and executed
// line, is a timeline that `play` replays to the live trace exactly. Starts
// from a --play that ends mid-growth, so it resumes where that stopped.
// Either engine: `play` replays the recording through the plug-in, so the
// core engine's live trace is checked against the plug-in's too.
class LiveSession : public ::testing::TestWithParam<const char*> {};

TEST_P(LiveSession, RecordingReplaysToTheLiveTrace) {
    const std::string engine = GetParam();
    const TempFolder temp;
    const std::string& folder = temp.path();
    ASSERT_FALSE(folder.empty());
    std::ofstream(folder + "/before.tl") << "1 0 0.5 1 3\n1 0 0.5 1 3\nenable\n1 0 0.5 3 2\n";
    LiveProcess server;
    ASSERT_TRUE(server.start({"--port", "0", "--rate", "240", "--trace", folder + "/live.trace",
                              "--play", folder + "/before.tl", "--node", engine},
                             folder));
    const uint16_t port = server.port();
    ASSERT_NE(port, 0) << server.err();

    Page page(port);
    ASSERT_EQ(page.open(), 101);
    uint64_t n = 0;
    Snapshot shown;
    std::string why;
    uint64_t lists = 0, executed = 0, lastChanged = 0;
    std::string recorded;
    auto record = [&](const Page::Message& m) {
        if (m.binary) {
            ASSERT_TRUE(decodeList(m.bytes, &n, &shown, &why)) << why;
            ++lists;
            return;
        }
        const std::string type = m.j["type"];
        if (type == "hook" || type == "executed") recorded += m.j["line"].get<std::string>() + "\n";
        if (type == "executed") {
            ++executed;
            const uint64_t at = m.j["n"];
            // only the plug-in has a host form to time apart
            EXPECT_EQ(m.j["hostMs"].is_null(), engine == "core") << at;
            // a list is sent when its values changed, which needs a regeneration
            if (m.j["changed"]) {
                EXPECT_TRUE(m.j["regenerated"]) << at;
                lastChanged = at;
            }
            // the list shown is never older than the execution's (a slow page may
            // have been given a newer one in its place)
            EXPECT_GE(n, lastChanged) << at;
            if (n == lastChanged) {
                EXPECT_EQ(m.j["entries"], shown.size()) << at;
            }
        }
    };
    // the replay's end, or the state at connect after it, and the list it left
    auto state = page.replayed(record);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->j["run"], "paused");
    EXPECT_EQ(state->j["executions"], 3);
    EXPECT_EQ(state->j["engine"], engine);
    recorded = state->j["history"];
    EXPECT_EQ(recorded, "start\n1 0 0.5 1 3\n1 0 0.5 1 3\nenable\n1 0 0.5 3 2\n");
    if (lists == 0) {
        ASSERT_TRUE(page.until("list", record));
    }
    lastChanged = n;
    lists = 0;

    const char* script[] = {
        R"({"type":"set","port":"input_addLevel","value":true})",
        R"({"type":"step"})",
        R"({"type":"step"})",
        R"({"type":"set","port":"input_aperture","value":"0x1.8p-1"})",
        R"({"type":"set","port":"input_delay","value":0.9})",
        R"({"type":"step"})",
        R"({"type":"hook","name":"disable"})",
        R"({"type":"step"})",
        R"({"type":"set","port":"input_addLevel","value":false})",
        R"({"type":"set","port":"input_removeLevel","value":true})",
        R"({"type":"step"})",
        R"({"type":"hook","name":"stop"})",
        R"({"type":"step"})",  // after stop: taken, as play takes it
        R"({"type":"hook","name":"stop"})",
        R"({"type":"hook","name":"enable"})",
        R"({"type":"step"})",
        R"({"type":"hook","name":"start"})",
        R"({"type":"set","port":"input_removeLevel","value":false})",
        R"({"type":"set","port":"input_addLevel","value":true})",
        R"({"type":"set","port":"input_numDiv","value":"18446744073709551615"})",
        R"({"type":"run","state":"running"})",
        R"({"type":"step"})",  // refused: step runs one execution when paused
    };
    for (const char* s : script) page.send(s);
    // running at 240 per second: wait for six executions after the start
    int refused = 0;
    for (int k = 0; k < 12; ++k) {
        ASSERT_TRUE(page.until("executed", [&](const Page::Message& m) {
            record(m);
            if (!m.binary && m.j["type"] == "error") ++refused;
        }));
    }
    page.send(R"({"type":"run","state":"paused"})");
    ASSERT_TRUE(page.until("state", record));
    EXPECT_EQ(refused, 1);
    EXPECT_GT(lists, 3u);
    EXPECT_GE(executed, 12u);
    page.drop();
    ASSERT_EQ(server.terminate(), 0) << server.err();

    const std::string liveTrace = slurp(folder + "/live.trace");
    std::ofstream(folder + "/recorded.tl") << recorded;
    ASSERT_EQ(
        runPlay({folder + "/recorded.tl", "--trace", folder + "/play.trace"}, folder + "/play.out"),
        0)
        << slurp(folder + "/play.out");
    EXPECT_EQ(slurp(folder + "/play.trace"), liveTrace) << recorded;
    // the page's last list is the last one published, as the trace says it
    EXPECT_EQ(n, lastChanged);
    const std::string shownLine = traceLine(n, shown) + "\n";
    EXPECT_NE(liveTrace.find(shownLine), std::string::npos) << shownLine;
}

INSTANTIATE_TEST_SUITE_P(Engines, LiveSession, ::testing::Values("plugin", "core"),
                         [](const auto& info) { return std::string(info.param); });

// The levels told of an execution are the node's own: the root alone is one
// level with no entry, a numDiv set since the tree grew leaves them, a removal
// takes one away at once, and a start or a disable leaves none to tell.
TEST(LiveSession, TheLevelsToldAreTheNodes) {
    const std::string settled = "0 0 0.5 0.9 3\n";
    const struct {
        const char* name;
        std::string timeline;
        json levels;
    } cases[] = {
        {"the root alone", grownTimeline(1, 3), 1},
        {"4 levels", grownTimeline(4, 3) + settled, 4},
        {"7 levels at numDiv 2, then 3", grownTimeline(7, 2) + settled, 7},
        {"5 levels at numDiv 3, then 0", grownTimeline(5, 3) + "0 0 0.5 0.9 0\n", 5},
        {"5 levels, one removed", grownTimeline(5, 3) + "0 1 0.5 0.9 3\n", 4},
        {"disabled", grownTimeline(4, 3) + "disable\n" + settled, nullptr},
        {"started again", grownTimeline(4, 3) + "start\n" + settled, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TempFolder temp;
        LiveProcess server;
        const uint16_t port = startPlaying(server, temp.path(), c.timeline);
        ASSERT_NE(port, 0) << server.err();
        Page page(port);
        ASSERT_EQ(page.open(), 101);
        const auto state = page.replayed();
        ASSERT_TRUE(state);
        EXPECT_EQ(state->j["last"]["levels"], c.levels);
        page.drop();
        EXPECT_EQ(server.terminate(), 0) << server.err();
    }
}

// A regrow starts the node and holds addLevel for as many executions as the
// node has levels (13 when it has none: a fresh node, or just started),
// whatever numDiv was typed since the tree grew, and the readouts tell the
// node's levels meanwhile; a page that joins a paused server has the last
// execution's readouts at once. The regrow is in the recording as the hook
// and the lines it ran.
TEST(LiveSession, ARegrowGrowsAsManyLevelsAsTheNodeHas) {
    // grown, then settled at the same numDiv
    const auto grown = [](int levels, int numDiv) {
        return grownTimeline(levels, numDiv) + "0 0 0.5 0.9 " + std::to_string(numDiv) + "\n";
    };
    const struct {
        const char* name;
        std::string timeline;
        int grownLevels;  // 0: no tree
        int typedNumDiv;  // 0: numDiv left as it was
        int held;
        const char* engine = "core";
    } cases[] = {
        {"4 levels", grown(4, 3), 4, 0, 4},
        {"7 levels at numDiv 2, then 3", grown(7, 2), 7, 3, 7},
        {"7 levels at numDiv 2, then 3, the plug-in", grown(7, 2), 7, 3, 7, "plugin"},
        {"8 levels at numDiv 2, then 3", grown(8, 2), 8, 3, 8},
        {"5 levels at numDiv 3, then 2", grown(5, 3), 5, 2, 5},
        {"a fresh node", "# nothing\n", 0, 0, 13},
        {"a tree just started again", grown(4, 3) + "start\n", 0, 2, 13},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TempFolder temp;
        const std::string& folder = temp.path();
        ASSERT_FALSE(folder.empty());
        std::ofstream(folder + "/grow.tl") << c.timeline;
        LiveProcess server;
        // a fresh node's ports as the timelines set them
        ASSERT_TRUE(server.start({"--port", "0", "--node", c.engine, "--delay", "0.9", "--trace",
                                  folder + "/live.trace", "--play", folder + "/grow.tl"},
                                 folder));
        const uint16_t port = server.port();
        ASSERT_NE(port, 0) << server.err();
        Page page(port);
        ASSERT_EQ(page.open(), 101);
        auto state = page.replayed();
        ASSERT_TRUE(state);
        std::string recorded = state->j["history"];
        const int numDiv = c.typedNumDiv != 0 ? c.typedNumDiv : 3;
        bool holding = true;
        int held = 0;
        json last;
        auto record = [&](const Page::Message& m) {
            if (m.binary) return;
            const std::string type = m.j["type"];
            if (type == "hook" || type == "executed")
                recorded += m.j["line"].get<std::string>() + "\n";
            if (type == "executed") {
                last = m.j;
                if (m.j["line"].get<std::string>()[0] == '1') ++held;
            }
            if (type == "state") holding = m.j["ports"]["input_addLevel"];
        };
        if (c.grownLevels > 0) {
            ASSERT_TRUE(state->j.contains("last"));
            last = state->j["last"];
            EXPECT_EQ(last["levels"], c.grownLevels);
            const json entries = last["entries"];
            if (c.typedNumDiv != 0) {
                // the tree keeps its shape until it grows: its levels are still told
                page.send(R"({"type":"set","port":"input_numDiv","value":)" +
                          std::to_string(c.typedNumDiv) + "}");
                ASSERT_TRUE(page.until("state", record));
                page.send(R"({"type":"step"})");
                ASSERT_TRUE(page.until("executed", record));
                EXPECT_EQ(last["entries"], entries);
                EXPECT_EQ(last["levels"], c.grownLevels);
            }
        } else if (c.typedNumDiv != 0) {
            page.send(R"({"type":"set","port":"input_numDiv","value":)" +
                      std::to_string(c.typedNumDiv) + "}");
            ASSERT_TRUE(page.until("state", record));
        }

        page.send(R"({"type":"regrow"})");
        auto hook = page.until("hook", record);
        ASSERT_TRUE(hook);
        EXPECT_EQ(hook->j["name"], "start");
        ASSERT_TRUE(page.until("state", record));
        EXPECT_TRUE(holding);
        // bounded: a few more steps than the largest tree has levels
        for (int k = 0; k < 16 && holding; ++k) {
            page.send(R"({"type":"step"})");
            ASSERT_TRUE(page.until("executed", record));
            // the state that lets addLevel go follows the execution at once
            page.send(R"({"type":"run","state":"paused"})");
            ASSERT_TRUE(page.until("state", record));
        }
        EXPECT_FALSE(holding);
        EXPECT_EQ(held, c.held);
        page.send(R"({"type":"step"})");
        ASSERT_TRUE(page.until("executed", record));
        EXPECT_EQ(last["line"], "0 0 0.5 0.9 " + std::to_string(numDiv));
        EXPECT_EQ(last["entries"], fullListEntries(static_cast<std::size_t>(numDiv), c.held));
        EXPECT_EQ(last["levels"], c.held);
        page.drop();
        ASSERT_EQ(server.terminate(), 0) << server.err();

        std::ofstream(folder + "/recorded.tl") << recorded;
        ASSERT_EQ(runPlay({folder + "/recorded.tl", "--trace", folder + "/play.trace"},
                          folder + "/play.out"),
                  0)
            << slurp(folder + "/play.out");
        EXPECT_EQ(slurp(folder + "/play.trace"), slurp(folder + "/live.trace")) << recorded;
    }
}

// One page that queues far more steps than it can see, at 13 levels where each
// execution regenerates the whole list (a level taken away, then added back): it gets errors for
// those beyond its share, another page's request is answered at once, a new page gets its state,
// and SIGTERM ends the server within a second.
TEST(LiveSession, AFloodingPageHoldsNobodyUp) {
    const TempFolder temp;
    std::ofstream(temp / "grow.tl") << grownTimeline(13);
    LiveProcess server;
    ASSERT_TRUE(
        server.start({"--port", "0", "--node", "core", "--play", temp / "grow.tl"}, temp.path()));
    const uint16_t port = server.port();
    ASSERT_NE(port, 0) << server.err();
    ASSERT_TRUE(replayEnded(port));
    Page flood(port), other(port);
    ASSERT_EQ(flood.open(), 101);
    ASSERT_EQ(other.open(), 101);
    ASSERT_TRUE(other.until("list"));
    // a level taken away, then added back: every step regenerates the whole list
    for (int k = 0; k < 2000; ++k) {
        const bool remove = k % 2 == 0;
        flood.send(std::string(R"({"type":"set","port":"input_removeLevel","value":)") +
                   (remove ? "true}" : "false}"));
        flood.send(std::string(R"({"type":"set","port":"input_addLevel","value":)") +
                   (remove ? "false}" : "true}"));
        flood.send(R"({"type":"step"})");
    }
    const auto t0 = std::chrono::steady_clock::now();
    other.send(R"({"type":"rate","value":17})");
    // (the flood's sets are told to every page too)
    std::optional<Page::Message> state;
    for (int k = 0; k < 2000 && (!state || state->j["rate"] != 17); ++k)
        state = other.until("state");
    ASSERT_TRUE(state);
    EXPECT_EQ(state->j["rate"], 17);
    const double answered =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    Page late(port);
    ASSERT_EQ(late.open(), 101);
    auto first = late.next(5s);
    ASSERT_TRUE(first) << "no state for a new page";
    EXPECT_EQ(first->j["type"], "state");
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
    // the flood's own page is told of the requests dropped
    auto dropped = flood.until("error");
    ASSERT_TRUE(dropped);
    EXPECT_NE(dropped->j["message"].get<std::string>().find("dropped"), std::string::npos)
        << dropped->bytes;
    const auto t1 = std::chrono::steady_clock::now();
    EXPECT_EQ(server.terminate(), 0) << server.err();
    const double ended =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
    std::printf(
        "2000 steps queued: another page's rate answered in %.2f s, SIGTERM to exit %.2f s\n",
        answered, ended);
    // half a second's grace for the pages' closes, and a loaded machine's
    // slack: the flood itself would take minutes
    EXPECT_LT(ended, 3.0);
}

// A local client that floods the ports with sets and reads nothing, while
// the node runs: the pages that read, one of them pausing for a second, are
// sent the newest state in the place of those they have not been sent yet,
// so none is closed as too slow, and they see the executions go on; what the
// flood costs falls on the flooder.
TEST(LiveSession, AFloodOfSetsClosesNoPageThatReads) {
    const TempFolder temp;
    LiveProcess server;
    const uint16_t port = startPlaying(server, temp.path(), grownTimeline(6));
    ASSERT_NE(port, 0) << server.err();
    Page steady(port), pausing(port);
    // (its socket's buffers small: what the server holds for it shows at once)
    pausing.stall();
    for (Page* page : {&steady, &pausing}) {
        ASSERT_EQ(page->open(), 101);
        ASSERT_TRUE(page->replayed());
    }
    steady.send(R"({"type":"run","state":"running"})");
    constexpr auto kFlood = 4s;
    Page flood(port);
    flood.stall();
    ASSERT_EQ(flood.open(), 101);
    std::atomic<long> sent{0};
    std::thread flooder([&] {
        // a new aperture each time, so every set changes the state
        const auto end = std::chrono::steady_clock::now() + kFlood;
        for (long k = 0; std::chrono::steady_clock::now() < end; ++k, ++sent)
            flood.send(R"({"type":"set","port":"input_aperture","value":)" +
                       std::to_string(0.25 + 1e-6 * static_cast<double>(k % 100000)) + "}");
    });
    // both read until the flood ends; one stops reading for a second in the middle
    struct Seen {
        uint64_t first = 0, last = 0;
        long states = 0;
    };
    std::map<Page*, Seen> seen;
    const auto t0 = std::chrono::steady_clock::now();
    std::string closed;
    for (auto now = t0; closed.empty() && now - t0 < kFlood;
         now = std::chrono::steady_clock::now()) {
        const bool pause = now - t0 > 1s && now - t0 < 2s;
        for (Page* page : {&steady, &pausing}) {
            if (page == &pausing && pause) continue;
            // (a few a turn: the one that paused catches up)
            for (int k = 0; k < 4 && closed.empty(); ++k) {
                auto m = page->next(3s);
                if (!m) {
                    closed = std::string(page == &steady ? "the steady page" : "the pausing page") +
                             " closed: " + page->reason().reason.c_str() + " (" + page->error() +
                             ")";
                    break;
                }
                if (m->binary) continue;
                Seen& s = seen[page];
                if (m->j["type"] == "state") ++s.states;
                if (m->j["type"] != "executed") continue;
                if (s.first == 0) s.first = m->j["n"];
                s.last = m->j["n"];
            }
        }
    }
    flooder.join();
    ASSERT_EQ(closed, "");
    const double seconds = std::chrono::duration<double>(kFlood).count();
    for (Page* page : {&steady, &pausing}) {
        const Seen& s = seen[page];
        std::printf("%s page: executions %llu to %llu, %ld states, while %ld sets came in %.0f s\n",
                    page == &steady ? "steady" : "pausing",
                    static_cast<unsigned long long>(s.first),
                    static_cast<unsigned long long>(s.last), s.states, sent.load(), seconds);
        // 30 a second: a loaded machine's slack, but not a loop held up by the flood
        EXPECT_GT(s.last - s.first, 30 * seconds / 4) << "the executions held up";
    }
    // (the flooder, too slow to follow, is closed once its own backlog is
    // full, and what it sends then is not taken)
    std::printf("the flooder %s\n", flood.endedWithin(100ms) ? "was reset" : "is closing");
    Page late(port);
    ASSERT_EQ(late.open(), 101);
    EXPECT_TRUE(late.until("executed"));
    steady.drop();
    pausing.drop();
    flood.drop();
    late.drop();
    EXPECT_EQ(server.terminate(), 0) << server.err();
}

// --- how the loop runs the node: presses, holds, stop, and what it sends

// A press reaches an execution however soon it is let go: sent before one
// step, each press is seen by one execution of its own.
TEST(LiveLoop, APressReachesAnExecutionHoweverShort) {
    const TempFolder temp;
    LiveProcess server;
    const uint16_t port = startPlaying(server, temp.path(), "# nothing\n");
    ASSERT_NE(port, 0) << server.err();
    Page page(port);
    ASSERT_EQ(page.open(), 101);
    ASSERT_TRUE(page.replayed());
    const struct {
        std::vector<const char*> sent;
        std::vector<const char*> seen;  // the Booleans of the steps after them
    } cases[] = {
        {{kRemoveOn, kRemoveOff}, {"0 1", "0 0"}},
        {{kAddOn, kAddOff, kAddOn, kAddOff, kAddOn, kAddOff}, {"1 0", "1 0", "1 0", "0 0"}},
        {{kAddOn, kAddOff, kRemoveOn, kRemoveOff}, {"1 1", "0 0"}},
        {{kAddOn}, {"1 0", "1 0"}},  // a toggle stays
        {{kAddOff}, {"0 0"}},
        {{kAddHeld, kAddOff}, {"1 0", "0 0"}},  // a hold let go at once
    };
    for (const auto& c : cases) {
        for (const char* m : c.sent) page.send(m);
        for (const char* seen : c.seen)
            EXPECT_EQ(stepLine(page).substr(0, 3), seen) << c.sent.size();
    }
}

// A hold lasts while its page sends it again within kHoldLeaseMs, and ends
// there when the page stops (blocked, its release late), for every page.
TEST(LiveLoop, AHoldEndsWhenItsPageStopsHoldingIt) {
    const TempFolder temp;
    LiveProcess server;
    const uint16_t port = startPlaying(server, temp.path(), "# nothing\n");
    ASSERT_NE(port, 0) << server.err();
    Page page(port), other(port);
    ASSERT_EQ(page.open(), 101);
    ASSERT_EQ(other.open(), 101);
    ASSERT_TRUE(page.replayed());
    ASSERT_TRUE(other.replayed());
    page.send(kAddHeld);
    EXPECT_EQ(stepLine(page).substr(0, 3), "1 0");
    for (int k = 0; k < 4; ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kHoldLeaseMs / 3));
        page.send(kAddHeld);
    }
    EXPECT_EQ(stepLine(page).substr(0, 3), "1 0") << "held longer than a lease";
    const auto renewed = std::chrono::steady_clock::now();
    // no more: every page is told it ended
    for (;;) {
        auto m = other.until("state");
        ASSERT_TRUE(m);
        if (m->j["ports"]["input_addLevel"] == false) break;
    }
    const auto after = std::chrono::steady_clock::now() - renewed;
    EXPECT_GE(after, std::chrono::milliseconds(kHoldLeaseMs * 9 / 10));
    EXPECT_LT(after, 3s);
    EXPECT_EQ(stepLine(page).substr(0, 3), "0 0");
    page.drop();
    other.drop();
    EXPECT_EQ(server.terminate(), 0) << server.err();
}

// A settled tree with a delay above 2 regenerates at every execution with the
// same values: no list is sent for those, and the executed messages tell
// "regenerated" from "changed".
TEST(LiveLoop, ARegenerationWithTheSameValuesSendsNoList) {
    std::string timeline;
    for (int k = 0; k < 6; ++k) timeline += "1 0 0.5 3 3\n";
    for (int k = 0; k < 80; ++k) timeline += "0 0 0.5 3 3\n";  // settled by about the 50th
    const TempFolder temp;
    LiveProcess server;
    const uint16_t port =
        startPlaying(server, temp.path(), timeline, {"--trace", temp / "live.trace"});
    ASSERT_NE(port, 0) << server.err();
    Page page(port);
    ASSERT_EQ(page.open(), 101);
    std::string recorded;
    auto record = [&](const Page::Message& m) {
        if (!m.binary && m.j["type"] == "executed")
            recorded += m.j["line"].get<std::string>() + "\n";
    };
    auto state = page.replayed(record);
    ASSERT_TRUE(state);
    recorded = state->j["history"];
    // counted on a page that joins after the replay's last list
    const std::unique_ptr<Page> late = pageAfterReplay(port);
    ASSERT_TRUE(late);
    int lists = 0;
    auto lateLists = [&](const Page::Message& m) { lists += m.binary ? 1 : 0; };
    for (int k = 0; k < 5; ++k) {
        page.send(kStep);
        auto m = page.until("executed", record);
        ASSERT_TRUE(m);
        EXPECT_TRUE(m->j["regenerated"]) << k;
        EXPECT_FALSE(m->j["changed"]) << k;
        ASSERT_TRUE(late->until("executed", lateLists));
    }
    EXPECT_EQ(lists, 0);
    // a level taken away changes it, and so does the easing after it
    for (const char* set : {kRemoveOn, kRemoveOff}) {
        page.send(set);
        page.send(kStep);
        auto m = page.until("executed", record);
        ASSERT_TRUE(m);
        EXPECT_TRUE(m->j["changed"]);
        ASSERT_TRUE(late->until("executed", lateLists));
    }
    EXPECT_EQ(lists, 2);
    // and the trace, with its digests of lists not sent, is play's
    page.drop();
    late->drop();
    EXPECT_EQ(server.terminate(), 0) << server.err();
    std::ofstream(temp / "recorded.tl") << recorded;
    ASSERT_EQ(runPlay({temp / "recorded.tl", "--node", "core", "--trace", temp / "play.trace"}), 0);
    EXPECT_EQ(slurp(temp / "play.trace"), slurp(temp / "live.trace"));
}

// A page that says "drawn" is sent one list, then none until its next
// "drawn", and then the newest: none of those in between.
TEST(LiveLoop, APageThatSaysDrawnGetsTheNewestListOnly) {
    std::string timeline;
    for (int k = 0; k < 8; ++k) timeline += "1 0 0.5 0.9 3\n";
    const TempFolder temp;
    LiveProcess server;
    const uint16_t port = startPlaying(server, temp.path(), timeline);
    ASSERT_NE(port, 0) << server.err();
    Page player(port);
    ASSERT_EQ(player.open(), 101);
    ASSERT_TRUE(player.replayed());
    // its first list had, it draws it
    const std::unique_ptr<Page> page = pageAfterReplay(port);
    ASSERT_TRUE(page);
    Page& drawing = *page;
    int lists = 0;
    uint64_t n = 0;
    Snapshot shown;
    std::string why;
    auto read = [&](const Page::Message& m) {
        if (!m.binary) return;
        ++lists;
        ASSERT_TRUE(decodeList(m.bytes, &n, &shown, &why)) << why;
    };
    drawing.send(R"({"type":"drawn"})");
    // every step changes the list: a level taken away, then given back
    uint64_t first = 0, last = 0;
    for (int k = 0; k < 20; ++k) {
        player.send(k % 2 == 0 ? kRemoveOn : kRemoveOff);
        player.send(k % 2 == 0 ? kAddOff : kAddOn);
        player.send(kStep);
        auto m = player.until("executed");
        ASSERT_TRUE(m);
        ASSERT_TRUE(m->j["changed"]) << k;
        last = m->j["n"];
        if (k == 0) first = last;
    }
    lists = 0;
    for (uint64_t at = 0; at < last;) {
        auto m = drawing.until("executed", read);
        ASSERT_TRUE(m);
        at = m->j["n"];
    }
    EXPECT_EQ(lists, 1);
    EXPECT_EQ(n, first) << "the list that came after its drawn";
    drawing.send(R"({"type":"drawn"})");
    auto newest = drawing.next();
    ASSERT_TRUE(newest && newest->binary);
    read(*newest);
    EXPECT_EQ(n, last);
    player.drop();
    page->drop();
    EXPECT_EQ(server.terminate(), 0) << server.err();
}

// Stop sent while the node runs pauses it at once: no execution after it.
TEST(LiveLoop, StopWhileRunningPausesAtOnce) {
    const TempFolder temp;
    LiveProcess server;
    ASSERT_TRUE(server.start({"--port", "0", "--node", "core", "--rate", "240"}, temp.path()));
    const uint16_t port = server.port();
    ASSERT_NE(port, 0) << server.err();
    Page page(port);
    ASSERT_EQ(page.open(), 101);
    ASSERT_TRUE(page.until("executed"));  // running
    page.send(R"({"type":"hook","name":"stop"})");
    ASSERT_TRUE(page.until("hook"));
    auto state = page.until("state");
    ASSERT_TRUE(state);
    EXPECT_EQ(state->j["run"], "paused");
    EXPECT_EQ(state->j["stopped"], true);
    int executed = 0;
    for (const auto end = std::chrono::steady_clock::now() + 300ms;
         std::chrono::steady_clock::now() < end;) {
        auto m = page.next(std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now() + 1ms));
        if (!m) break;
        executed += !m->binary && m->j["type"] == "executed";
    }
    EXPECT_EQ(executed, 0);
    EXPECT_EQ(server.terminate(), 0) << server.err();
}

// An execution after stop clears "stopped" for every page, not only the one
// that asked for it.
TEST(LiveLoop, AnExecutionAfterStopClearsStoppedForEveryPage) {
    const TempFolder temp;
    LiveProcess server;
    const uint16_t port = startPlaying(server, temp.path(), "# nothing\n");
    ASSERT_NE(port, 0) << server.err();
    Page asking(port), watching(port);
    ASSERT_EQ(asking.open(), 101);
    ASSERT_EQ(watching.open(), 101);
    ASSERT_TRUE(asking.replayed());
    ASSERT_TRUE(watching.replayed());
    asking.send(R"({"type":"hook","name":"stop"})");
    for (Page* p : {&asking, &watching}) {
        auto m = p->until("state");
        ASSERT_TRUE(m);
        EXPECT_EQ(m->j["stopped"], true);
    }
    asking.send(kStep);
    std::optional<bool> stopped;
    ASSERT_TRUE(watching.until("executed", [&](const Page::Message& m) {
        if (!m.binary && m.j["type"] == "state") stopped = m.j["stopped"].get<bool>();
    }));
    EXPECT_EQ(stopped, false);
    asking.drop();
    watching.drop();
    EXPECT_EQ(server.terminate(), 0) << server.err();
}

// At the end the node gets its stop hook, unless stop was its last call: a
// page open then is sent that hook before its connection closes.
TEST(LiveLoop, TheNodeIsStoppedAtTheEndUnlessStopWasItsLastCall) {
    const char* const stop = R"({"type":"hook","name":"stop"})";
    const struct {
        std::vector<const char*> script;
        int stops;  // stop hooks after the script, up to the close
    } cases[] = {
        {{}, 1},
        {{stop}, 0},
        {{stop, kStep}, 1},
        {{stop, R"({"type":"hook","name":"enable"})"}, 1},
        {{stop, kStep, stop}, 0},
    };
    for (const auto& c : cases) {
        const TempFolder temp;
        LiveProcess server;
        const uint16_t port = startPlaying(server, temp.path(), "# nothing\n");
        ASSERT_NE(port, 0) << server.err();
        Page page(port);
        ASSERT_EQ(page.open(), 101);
        ASSERT_TRUE(page.replayed());
        for (const char* m : c.script) page.send(m);
        // the script is done when the loop has taken the request after it
        page.send(R"({"type":"rate","value":31})");
        for (;;) {
            auto m = page.until("state");
            ASSERT_TRUE(m);
            if (m->j["rate"] == 31) break;
        }
        kill(server.pid(), SIGTERM);
        int stops = 0;
        while (auto m = page.next())
            stops += !m->binary && m->j["type"] == "hook" && m->j["name"] == "stop";
        EXPECT_TRUE(page.closed()) << page.error();
        EXPECT_EQ(stops, c.stops) << c.script.size();
        EXPECT_EQ(server.wait(), 0) << server.err();
    }
}

// A page still being written a list when the server stops is sent the node's
// stop hook after it, before the close, as any page is.
TEST(LiveLoop, APageStillReadingAListIsSentTheLastStopBeforeTheClose) {
    const TempFolder temp;
    LiveProcess server;
    const uint16_t port = startPlaying(
        server, temp.path(), grownTimeline(12));  // 6.4 MB: more than the socket buffers take
    ASSERT_NE(port, 0) << server.err();
    ASSERT_TRUE(replayEnded(port));
    Page page(port);
    page.stall();
    ASSERT_EQ(page.open(), 101);
    // its state has come and its list is on the way (the state is shorter)
    ASSERT_TRUE(page.waitForBytes(2048, 5s));
    kill(server.pid(), SIGTERM);
    std::this_thread::sleep_for(100ms);  // the stop hook and the close are given to the page
    int stops = 0, lists = 0;
    while (auto m = page.next()) {
        stops += !m->binary && m->j["type"] == "hook" && m->j["name"] == "stop";
        lists += m->binary;
    }
    EXPECT_TRUE(page.closed()) << page.error();
    EXPECT_EQ(lists, 1);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(server.wait(), 0) << server.err();
}

}  // namespace
}  // namespace tarvelin::program::live
