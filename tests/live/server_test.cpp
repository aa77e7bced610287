// `tarvelin live` as it serves: on one shared server, paused, the hosts, origins and paths it
// refuses, bad and oversize messages, what a socket carries, its caps on pages and on idle
// connections; then, each on a server of its own, what it holds for clients that read nothing
// (pages within its bound for lists in flight, closed at the write deadline; one export at a
// time). Started on 127.0.0.1 with port 0, spoken to over HTTP and WebSocket from this process,
// ended with SIGTERM; every wait is bounded.
#include "Budget.h"
#include "Protocol.h"
#include "WebSocketSession.h"  // (its write deadline; Beast's headers come with it)
#include "harness/Http.h"
#include "harness/LiveProcess.h"
#include "harness/Page.h"
#include "harness/Playing.h"
#include "harness/Sockets.h"
#include "harness/Usage.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tarvelin::program::live {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

using harness::Connection;
using harness::firstBytes;
using harness::get;
using harness::grownTimeline;
using harness::headStatus;
using harness::LiveProcess;
using harness::Page;
using harness::rawStatus;
using harness::replayEnded;
using harness::residentKiB;
using harness::stallingConnection;
using harness::upgradeStatus;
using testsupport::TempFolder;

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

}  // namespace
}  // namespace tarvelin::program::live
