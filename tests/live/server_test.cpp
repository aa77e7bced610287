// `tarvelin live` as it runs: started on 127.0.0.1 with port 0, spoken to over
// HTTP and WebSocket from this process, ended with SIGTERM. Every wait is
// bounded; the server listens on loopback only.
#include "Budget.h"
#include "Protocol.h"
#include "WebSocketSession.h"
#include "export/Trace.h"
#include "harness/Http.h"
#include "harness/LiveProcess.h"
#include "harness/Page.h"
#include "harness/Playing.h"
#include "harness/Sockets.h"
#include "harness/Usage.h"
#include "support/Files.h"
#include "support/TempFolder.h"

#include <tarvelin/core/tarvelinPlugIn.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tarvelin::program::live {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

using harness::Connection;
using harness::cpuSeconds;
using harness::firstBytes;
using harness::get;
using harness::grownTimeline;
using harness::headStatus;
using harness::HeldPort;
using harness::kAddHeld;
using harness::kAddOff;
using harness::kAddOn;
using harness::kRemoveOff;
using harness::kRemoveOn;
using harness::kStep;
using harness::LiveProcess;
using harness::Page;
using harness::pageAfterReplay;
using harness::rawExchange;
using harness::rawStatus;
using harness::replayEnded;
using harness::residentKiB;
using harness::runPlay;
using harness::stallingConnection;
using harness::startPlaying;
using harness::stepLine;
using harness::upgradeStatus;
using testsupport::slurp;
using testsupport::TempFolder;

// How many times `what` occurs in `text`.
std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// One server for the checks that share it: paused, so nothing runs unasked.
class LiveServer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new TempFolder;
        server_ = new LiveProcess;
        // a paused start: a --play of nothing but a comment
        std::ofstream(*folder_ / "empty.tl") << "# nothing\n";
        ASSERT_TRUE(
            server_->start({"--port", "0", "--play", *folder_ / "empty.tl"}, folder_->path()));
        port_ = server_->port();
        ASSERT_NE(port_, 0) << server_->err();
    }
    static void TearDownTestSuite() {
        EXPECT_EQ(server_->terminate(), 0) << server_->err();
        delete server_;
        delete folder_;
    }
    // the server still answers a page and a file after whatever a test did
    static void expectServing() {
        EXPECT_EQ(rawStatus(port_, get(port_, "/")), 200);
        Page p(port_);
        ASSERT_EQ(p.open(), 101);
        auto state = p.next();
        ASSERT_TRUE(state);
        EXPECT_EQ(state->j["type"], "state");
    }

    static inline TempFolder* folder_ = nullptr;
    static inline LiveProcess* server_ = nullptr;
    static inline uint16_t port_ = 0;
};

TEST_F(LiveServer, ForeignHostIsRefused) {
    const std::string own = "127.0.0.1:" + std::to_string(port_);
    EXPECT_EQ(rawStatus(port_, get(port_, "/")), 200);
    EXPECT_EQ(rawStatus(port_, get(port_, "/", "localhost:" + std::to_string(port_))), 200);
    for (const std::string& host : {std::string("evil.example:") + std::to_string(port_),
                                    std::string("evil.example"), std::string("127.0.0.1:1")})
        EXPECT_EQ(rawStatus(port_, get(port_, "/", host)), 403) << host;
    EXPECT_EQ(rawStatus(port_, "GET / HTTP/1.1\r\nConnection: close\r\n\r\n"), 403);  // no Host
    // the upgrade too, whatever its Origin says
    const std::string evil = "evil.example:" + std::to_string(port_);
    EXPECT_EQ(upgradeStatus(port_, evil, "http://" + evil), 403);
    EXPECT_EQ(upgradeStatus(port_, evil, ""), 403);
    EXPECT_EQ(upgradeStatus(port_, own, "http://" + own), 101);
}

TEST_F(LiveServer, ForeignOriginOnTheUpgradeIsRefused) {
    const std::string own = "127.0.0.1:" + std::to_string(port_);
    for (const std::string& origin : {std::string("http://evil.example"), std::string("null"),
                                      "https://" + own, "http://" + own + ".evil.example"})
        EXPECT_EQ(upgradeStatus(port_, own, origin), 403) << origin;
    Page own_page(port_), no_origin(port_);
    EXPECT_EQ(own_page.open(), 101);
    EXPECT_EQ(no_origin.open("", std::string("-")), 101);  // not a web page
}

TEST_F(LiveServer, PathTricksFindNothing) {
    for (const char* target :
         {"/../x", "/../../../../etc/passwd", "/%2e%2e/x", "/%2e%2e/%2e%2e/etc/passwd",
          "/vendor/../index.html", "//etc/passwd", "/etc/passwd", "/index.html%00.js",
          "/..%2fCMakeCache.txt", "/files.txt", "/index.html/", "http://127.0.0.1/index.html",
          "/ws", "/export/list.txt"})
        EXPECT_EQ(rawStatus(port_, get(port_, target)), 404) << target;
    // a raw NUL or a space in the target is not HTTP: refused before any look-up
    EXPECT_EQ(rawStatus(port_, std::string("GET /index.html\0 HTTP/1.1\r\nHost: 127.0.0.1:", 40) +
                                   std::to_string(port_) + "\r\n\r\n"),
              400);
    // what the manifest names is served, and only with GET or HEAD
    EXPECT_EQ(rawStatus(port_, get(port_, "/index.html")), 200);
    EXPECT_EQ(rawStatus(port_, get(port_, "/vendor/three/build/three.module.js")), 200);
    EXPECT_EQ(rawStatus(port_, "POST / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                                   "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"),
              405);
}

// Another site's page may not make the server build an export: a no-cors
// fetch carries Sec-Fetch-Site, a CORS one an Origin too.
TEST_F(LiveServer, ExportsAreForThisServersOwnPage) {
    const std::string own = "127.0.0.1:" + std::to_string(port_);
    const std::pair<std::string, int> cases[] = {
        {"", 200},  // no page at all: curl, a script
        {"Sec-Fetch-Site: same-origin\r\n", 200},
        {"Sec-Fetch-Site: none\r\n", 200},  // typed into the address bar
        {"Sec-Fetch-Site: same-origin\r\nOrigin: http://" + own + "\r\n", 200},
        {"Sec-Fetch-Site: cross-site\r\n", 403},
        {"Sec-Fetch-Site: same-site\r\n", 403},  // another port of this machine
        {"Sec-Fetch-Site: same-origin\r\nOrigin: http://evil.example\r\n", 403},
        {"Origin: http://127.0.0.1:1\r\n", 403},
        {"Origin: null\r\n", 403},
    };
    for (const char* target : {"/export/list.csv", "/export/list.obj"})
        for (const auto& [headers, status] : cases)
            EXPECT_EQ(rawStatus(port_, std::string("GET ") + target + " HTTP/1.1\r\nHost: " + own +
                                           "\r\n" + headers + "Connection: close\r\n\r\n"),
                      status)
                << target << " with " << headers;
    // a query is dropped from an export's target as from a page file's
    EXPECT_EQ(rawStatus(port_, get(port_, "/export/list.csv?t=1")), 200);
    EXPECT_EQ(rawStatus(port_, get(port_, "/export/list.obj?")), 200);
    EXPECT_EQ(rawStatus(port_, get(port_, "/main.js?x=1")), 200);
}

TEST_F(LiveServer, TwoHostHeadersAreABadRequest) {
    const std::string own = "127.0.0.1:" + std::to_string(port_);
    for (const std::string& second : {own, std::string("evil.example")})
        EXPECT_EQ(rawStatus(port_, "GET / HTTP/1.1\r\nHost: " + own + "\r\nHost: " + second +
                                       "\r\nConnection: close\r\n\r\n"),
                  400)
            << second;
    EXPECT_EQ(rawStatus(port_, "GET / HTTP/1.1\r\nHost: evil.example\r\nHost: " + own +
                                   "\r\nConnection: close\r\n\r\n"),
              400);
    expectServing();
}

TEST_F(LiveServer, BadMessagesGetAnErrorAndChangeNothing) {
    Page a(port_), b(port_);
    ASSERT_EQ(a.open(), 101);
    ASSERT_EQ(b.open(), 101);
    auto first = a.next();
    ASSERT_TRUE(first);
    const json before = first->j["ports"];
    ASSERT_TRUE(b.until("list"));
    // a bounded flood of bad messages, one bad binary among them
    constexpr int kFlood = 2000;
    const std::string bad[] = {"{", R"({"type":"set","port":"input_numDiv","value":-1})",
                               R"({"type":"set","port":"input_bogus","value":1})",
                               R"({"type":"rate","value":1000})", R"({"type":"step","x":)"};
    for (int k = 0; k < kFlood; ++k) a.send(bad[k % 5]);
    int errors = 0;
    ASSERT_TRUE(a.until("list"));
    for (int k = 0; k < kFlood; ++k) {
        auto m = a.next();
        ASSERT_TRUE(m) << "after " << errors << " errors";
        ASSERT_FALSE(m->binary);
        ASSERT_EQ(m->j["type"], "error") << m->bytes;
        ++errors;
    }
    EXPECT_EQ(errors, kFlood);
    // the other page heard none of it, and nothing changed
    b.send(R"({"type":"rate","value":31})");
    auto changed = b.until("state");
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->j["ports"], before);
    EXPECT_EQ(changed->j["run"], "paused");
    EXPECT_EQ(changed->j["rate"], 31);
    expectServing();
}

TEST_F(LiveServer, OversizeMessageClosesWithAReason) {
    Page p(port_);
    ASSERT_EQ(p.open(), 101);
    ASSERT_TRUE(p.until("list"));
    for (std::size_t size : {kMaxControlBytes + 1, std::size_t{200000}}) {
        Page big(port_);
        ASSERT_EQ(big.open(), 101);
        ASSERT_TRUE(big.until("list"));
        big.send(R"({"type":"step","pad":")" + std::string(size, ' ') + "\"}");
        EXPECT_FALSE(big.until("never"));  // the connection ends
        // one just above the limit is read and answered with a close and its reason (a
        // far larger one Beast stops reading, and the sender may see only a broken pipe)
        if (size < 64 * 1024) {
            EXPECT_TRUE(big.closed()) << big.error();
            EXPECT_EQ(big.reason().code, Page::kTooBig);
            EXPECT_NE(std::string(big.reason().reason.c_str()).find("4096"), std::string::npos);
        }
    }
    // a message of just the limit is read (and refused for what it says)
    std::string padded = R"({"type":"jump","pad":")";
    padded += std::string(kMaxControlBytes - padded.size() - 2, 'x') + "\"}";
    ASSERT_EQ(padded.size(), kMaxControlBytes);
    p.send(padded);
    auto e = p.until("error");
    ASSERT_TRUE(e);
    EXPECT_NE(e->j["message"].get<std::string>().find("unknown message type"), std::string::npos);
}

// A socket carries what its target says: everything, the text alone (the
// page's requests and the messages, no list), or the lists alone; another
// target is not found. Each is told of a step another socket asked for.
TEST_F(LiveServer, ASocketCarriesWhatItsTargetSays) {
    const struct {
        const char* target;
        bool text, lists;
    } cases[] = {{"/ws", true, true}, {"/ws?text", true, false}, {"/ws?lists", false, true}};
    Page asker(port_, "/ws?text");
    ASSERT_EQ(asker.open(), 101);
    ASSERT_TRUE(asker.until("state"));
    for (const auto& c : cases) {
        Page page(port_, c.target);
        ASSERT_EQ(page.open(), 101) << c.target;
        // a level grown: a list that differs from the one at connect
        asker.send(R"({"type":"set","port":"input_addLevel","value":true})");
        asker.send(R"({"type":"step"})");
        asker.send(R"({"type":"set","port":"input_addLevel","value":false})");
        ASSERT_TRUE(asker.until("executed"));
        bool text = false, list = false;
        // what comes within a while: the state and a list at connect, a list and
        // "executed" after the step
        for (auto m = page.next(1s); m; m = page.next(300ms)) (m->binary ? list : text) = true;
        EXPECT_EQ(text, c.text) << c.target;
        EXPECT_EQ(list, c.lists) << c.target;
    }
    for (const char* target : {"/ws?", "/ws?both", "/ws/lists", "/wss"})
        EXPECT_EQ(Page(port_, target).open(), 404) << target;
    expectServing();
}

// The server's cap on pages at once (kMaxPages): one more is told 503
// and the pages open go on; a page that leaves makes room.
TEST_F(LiveServer, PagesBeyondTheCapAreTurnedAway) {
    constexpr int kCap = 256;
    std::vector<std::unique_ptr<Page>> open;
    for (int k = 0; k < kCap; ++k) {
        open.push_back(std::make_unique<Page>(port_));
        ASSERT_EQ(open.back()->open(), 101) << k;
    }
    const std::string own = "127.0.0.1:" + std::to_string(port_);
    EXPECT_EQ(upgradeStatus(port_, own, "http://" + own), 503);
    // the state at connect shows a page admitted (a 101 may come before that)
    for (int k : {0, kCap - 1}) ASSERT_TRUE(open[k]->until("state")) << k;
    open.front()->send(R"({"type":"set","port":"input_numDiv","value":2})");
    for (int k : {0, kCap - 1}) {
        auto m = open[k]->until("state");
        ASSERT_TRUE(m) << k;
        EXPECT_EQ(m->j["ports"]["input_numDiv"], "2") << k;
    }
    open.back()->drop();
    // its leaving is seen on a network thread: a bounded wait for the room
    int status = 0;
    for (int tries = 0; tries < 100 && status != 101; ++tries) {
        Page again(port_);
        status = again.open();
        if (status != 101) std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(status, 101);
}

// Connections that send no whole request (none at all, or half a one) up to
// the cap of other connections (Server::kMaxConnections) lock no page out: a
// new one takes the place of the one that has waited longest, and a client
// that opens them again as they are closed holds nobody out either; a page
// open before goes on working.
TEST_F(LiveServer, IdleConnectionsGiveWayOldestFirst) {
    constexpr int kCap = 256;
    Page before(port_);
    ASSERT_EQ(before.open(), 101);
    ASSERT_TRUE(before.until("state"));
    auto idle = [&](int k) {
        return std::make_unique<Connection>(port_,
                                            k % 2 == 1 ? "GET / HTTP/1.1\r\nHost: 127." : "");
    };
    std::vector<std::unique_ptr<Connection>> sockets;
    for (int k = 0; k < kCap; ++k) sockets.push_back(idle(k));
    // the cap is full of idle connections: a file is still served
    EXPECT_EQ(rawStatus(port_, get(port_, "/")), 200);
    EXPECT_TRUE(sockets.front()->endedWithin(2s)) << "the oldest gave way";
    EXPECT_FALSE(sockets[1]->endedWithin(0ms)) << "the next oldest is still open";
    EXPECT_FALSE(sockets.back()->endedWithin(0ms)) << "the newest is still open";
    // a client that opens them again as they close, three times over
    for (int round = 0; round < 3; ++round) {
        for (int k = 0; k < kCap; ++k)
            if (sockets[k]->endedWithin(0ms)) sockets[k] = idle(k);
        Page page(port_);
        ASSERT_EQ(page.open(), 101) << round;
        ASSERT_TRUE(page.until("state")) << round;
        EXPECT_EQ(rawStatus(port_, get(port_, "/")), 200) << round;
    }
    // the page opened before goes on
    before.send(R"({"type":"set","port":"input_numDiv","value":2})");
    auto m = before.until("state");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->j["ports"]["input_numDiv"], "2");
    sockets.clear();
    expectServing();
}

TEST_F(LiveServer, ManyPagesComeAndVanish) {
    // 40 pages at once, each told the state
    std::vector<std::unique_ptr<Page>> many;
    for (int k = 0; k < 40; ++k) {
        many.push_back(std::make_unique<Page>(port_));
        ASSERT_EQ(many.back()->open(), 101) << k;
    }
    for (auto& p : many) {
        auto m = p->next();
        ASSERT_TRUE(m);
        EXPECT_EQ(m->j["type"], "state");
    }
    // one change reaches all 40
    many[0]->send(R"({"type":"set","port":"input_aperture","value":"0x1p-2"})");
    for (auto& p : many) {
        auto m = p->until("state");
        ASSERT_TRUE(m);
        EXPECT_EQ(m->j["ports"]["input_aperture"], "0.25");
    }
    many.clear();  // vanish without a close handshake
    // pages that connect and vanish in a loop, some before the upgrade is done
    auto comeAndVanish = [](int pages) {
        for (int k = 0; k < pages; ++k) {
            if (k % 3 == 0) {
                const Connection s(port_, "GET /ws HTTP/1.1\r\nHost: 127.0.0.1:");
                continue;
            }
            Page p(port_);
            ASSERT_EQ(p.open(), 101) << k;
            if (k % 3 == 1) p.send(R"({"type":"step"})");
            p.drop();
        }
    };
    comeAndVanish(100);
    expectServing();
    // and leave its memory flat: what a page held is given back when it goes
    [[maybe_unused]] const long before = residentKiB(server_->pid());
    comeAndVanish(600);
    expectServing();
    [[maybe_unused]] const long after = residentKiB(server_->pid());
    ASSERT_GT(before, 0);
#ifndef __SANITIZE_ADDRESS__  // whose quarantine keeps freed memory a while
    EXPECT_LT(after - before, 1024) << before << " KiB, then " << after << " KiB";
#endif
}

// A recorded session: the history at connect, then every hook and executed
// line, is a timeline that `play` replays to the live trace exactly. Starts
// from a --play that ends mid-growth, so it resumes where that stopped.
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

// One export is made at a time: a download that is not read holds the others
// off (503, after a second's wait) until it goes; HEAD is answered without
// making one.
TEST(LiveExport, OneExportAtATime) {
    const TempFolder temp;
    std::ofstream(temp / "grow.tl") << grownTimeline(12);  // 531,440 entries: about 24 MB of CSV
    LiveProcess server;
    ASSERT_TRUE(
        server.start({"--port", "0", "--node", "core", "--play", temp / "grow.tl"}, temp.path()));
    const uint16_t port = server.port();
    ASSERT_NE(port, 0) << server.err();
    {
        // the replay runs while serving: the export is of its whole tree
        Page page(port);
        ASSERT_EQ(page.open(), 101);
        ASSERT_TRUE(page.replayed());
        page.drop();
    }

    const int stalled = stallingConnection(port);
    ASSERT_GE(stalled, 0);
    const std::string ask = get(port, "/export/list.csv");
    ASSERT_EQ(write(stalled, ask.data(), ask.size()), static_cast<ssize_t>(ask.size()));
    // its answer has begun: the export is made and being sent
    EXPECT_EQ(firstBytes(stalled).rfind("HTTP/1.1 200", 0), 0u);
    for (const char* target : {"/export/list.csv", "/export/list.obj"})
        EXPECT_EQ(rawStatus(port, get(port, target)), 503) << target;
    EXPECT_EQ(headStatus(port, "/export/list.obj"), std::make_pair(200, false));
    EXPECT_EQ(rawStatus(port, get(port, "/index.html")), 200);
    close(stalled);
    // the stalled write ends with its connection: a bounded wait for the export
    int status = 0;
    for (int tries = 0; tries < 100 && status != 200; ++tries) {
        status = rawStatus(port, get(port, "/export/list.obj"));
        if (status != 200) std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(status, 200);
    EXPECT_EQ(server.terminate(), 0) << server.err();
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

// Pages that read nothing, each stuck on a list of its own (the one it was
// sent when it joined; 12 and 11 levels in turn, 6.4 and 2.1 MB a list, the
// first more than the system's socket buffers take): what they hold together stays within the
// server's bound for lists in flight, and a page that reads is not held up by them for long.
TEST(LiveMemory, StuckPagesHoldABoundedAmount) {
    const TempFolder temp;
    std::ofstream(temp / "grow.tl") << grownTimeline(12);
    LiveProcess server;
    server.giveBackFreedMemoryAtOnce();
    ASSERT_TRUE(
        server.start({"--port", "0", "--node", "core", "--play", temp / "grow.tl"}, temp.path()));
    const uint16_t port = server.port();
    ASSERT_NE(port, 0) << server.err();
    ASSERT_TRUE(replayEnded(port));
    Page player(port);
    ASSERT_EQ(player.open(), 101);
    ASSERT_TRUE(player.until("list"));
    const long before = residentKiB(server.pid());
    constexpr int kStuck = 40;  // 170 MB of distinct lists, unbounded
    std::vector<std::unique_ptr<Page>> stuck;
    const auto t0 = std::chrono::steady_clock::now();
    for (int k = 0; k < kStuck; ++k) {
        stuck.push_back(std::make_unique<Page>(port));
        stuck.back()->stall();
        ASSERT_EQ(stuck.back()->open(), 101) << k;
        // its state has come and its list is on the way (the state is shorter)
        ASSERT_TRUE(stuck.back()->waitForBytes(2048, 5s)) << k;
        // a new list for the next page: a level taken away, then added back
        const bool remove = k % 2 == 0;
        player.send(std::string(R"({"type":"set","port":"input_removeLevel","value":)") +
                    (remove ? "true}" : "false}"));
        player.send(std::string(R"({"type":"set","port":"input_addLevel","value":)") +
                    (remove ? "false}" : "true}"));
        player.send(R"({"type":"step"})");
        auto executed = player.until("executed");
        ASSERT_TRUE(executed) << k;
        ASSERT_TRUE(executed->j["regenerated"].get<bool>()) << k;
    }
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const long after = residentKiB(server.pid());
    ASSERT_GT(before, 0);
    std::printf("%d stuck pages: resident %ld KiB, then %ld KiB (%.1f MiB more), %.1f s\n", kStuck,
                before, after, (after - before) / 1024.0, took);
#ifndef __SANITIZE_ADDRESS__
    EXPECT_LT(after - before, static_cast<long>(Budget::kListBytes / 1024) + 24 * 1024)
        << before << " KiB, then " << after << " KiB";
#endif
    player.drop();
    stuck.clear();
    EXPECT_EQ(server.terminate(), 0) << server.err();
}

// A page that reads nothing but sends a small request now and then is still
// a page that does not read: its stalled write ends the connection within the
// deadline, and the server goes on.
TEST(LiveMemory, APageThatDoesNotReadIsClosedAtTheWriteDeadline) {
    const TempFolder temp;
    std::ofstream(temp / "grow.tl") << grownTimeline(10);
    LiveProcess server;
    ASSERT_TRUE(
        server.start({"--port", "0", "--node", "core", "--play", temp / "grow.tl"}, temp.path()));
    const uint16_t port = server.port();
    ASSERT_NE(port, 0) << server.err();
    ASSERT_TRUE(replayEnded(port));
    Page quiet(port);
    quiet.stall();
    ASSERT_EQ(quiet.open(), 101);
    quiet.send(R"({"type":"run","state":"running"})");
    bool ended = false;
    const auto t0 = std::chrono::steady_clock::now();
    // each a new aperture: a new list (708 KB) at the next execution
    for (int k = 0;
         !ended && std::chrono::steady_clock::now() - t0 < WebSocketSession::kWriteDeadline + 10s;
         ++k) {
        quiet.send(R"({"type":"set","port":"input_aperture","value":)" +
                   std::to_string(0.3 + 0.001 * k) + "}");
        ended = quiet.endedWithin(500ms);
    }
    EXPECT_TRUE(ended)
        << "still open after "
        << std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() << " s";
    Page other(port);
    ASSERT_EQ(other.open(), 101);
    EXPECT_TRUE(other.until("executed"));
    quiet.drop();
    other.drop();
    EXPECT_EQ(server.terminate(), 0) << server.err();
}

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

}  // namespace
}  // namespace tarvelin::program::live
