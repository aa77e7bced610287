// Benchmarks of the live host (`tarvelin live`), the real loop and server code
// on loopback, no browser:
// - live_step/ENGINE/LEVELS: executions per second the host loop holds on a
//   settled tree (nothing regenerates), each one a page's step request and the
//   loop's "executed" reply through the Hub, with the trace on; ENGINE 0 is
//   the plug-in through the host form, 1 the core.
// - live_rate/ENGINE/LEVELS/RATE: the loop running at RATE a second (30, the
//   default, and 240, the most a page may set) for two seconds: the rate it
//   reached.
// - live_settled/ENGINE/LEVELS: as live_step on a tree settled with a delay of
//   3, where every execution regenerates the same values: the lists sent (none).
// - live_paced/LEVELS/DRAW_MS/PACED: the loop on the core at 240 a second
//   behind the real server, a second page taking a level away and giving it
//   back in turn every 4 ms so that nearly every execution changes the list, and a drawing page
//   that takes the newest list it has whenever it is free and spends DRAW_MS drawing it; with PACED
//   1 it says "drawn" after each, as the page's worker does. Lists sent (all arrive) and drawn a
//   second over two seconds.
// - live_encode/LEVELS and live_memcpy/LEVELS: the list message encoded from
//   the snapshot, beside a memcpy of as many bytes; each into a fresh buffer
//   (/0, as the loop makes one per list) or into one reused (/1).
// - live_list/LEVELS: a regenerated list from the snapshot to the page: encoded,
//   handed to the server's session through the Hub, sent over a WebSocket on
//   127.0.0.1 and decoded by the client (into a Snapshot: a copy the page,
//   which reads the message in place, does not make); live_loopback/LEVELS,
//   its floor, sends as many bytes over a plain TCP socket.
// 10 levels publish 59,046 entries, 13 levels 1,594,320.
#include <tarvelin/timeline/Parser.h>
#include "HostLoop.h"
#include "Hub.h"
#include "Protocol.h"
#include "Server.h"
#include "engine/Run.h"

#include <benchmark/benchmark.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarvelin::program::live {
namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr uint64_t entriesOf(int levels) {
    uint64_t p = 1;
    for (int k = 0; k < levels; ++k) p *= 3;
    return p - 3;
}
static_assert(entriesOf(10) == 59046 && entriesOf(13) == 1594320);

// A tree of `levels` levels with three divisions, each level grown in its
// first execution (delay 0.9), then two executions with nothing to add.
Timeline grownTimeline(int levels) {
    std::string text;
    for (int k = 0; k < levels; ++k) text += "1 0 0.5 0.9 3\n";
    text += "0 0 0.5 0.9 3\n0 0 0.5 0.9 3\n";
    return parseTimeline(text).steps;
}

// The same grown with a delay of 3, and executed until its values settle (by
// the 60th execution at 13 levels), the node regenerating them at every one.
Timeline settledTimeline(int levels) {
    std::string text;
    for (int k = 0; k < levels; ++k) text += "1 0 0.5 3 3\n";
    for (int k = 0; k < 100; ++k) text += "0 0 0.5 3 3\n";
    return parseTimeline(text).steps;
}

Snapshot grownList(int levels) {
    GrowPlan plan;
    plan.levels = static_cast<uint64_t>(levels);
    plan.inputs = Inputs{false, false, 0.5, 0.9, 3};
    return runGrow(
               plan, [](uint64_t, ListView, bool, std::string*) { return true; }, EngineKind::core)
        .last;
}

// A page as the loop sees it: counts the "executed" messages it is given.
class CountingPeer : public Peer {
public:
    void deliver(const Outgoing& m) override {
        if (m.binary) {
            std::lock_guard<std::mutex> lock(mutex_);
            ++lists_;
            return;
        }
        if (m.bytes->find("\"type\":\"executed\"") == std::string::npos) return;
        std::lock_guard<std::mutex> lock(mutex_);
        ++executed_;
        if (m.bytes->find("\"regenerated\":true") != std::string::npos) ++regenerated_;
        wake_.notify_all();
    }
    void closeWith(const std::string&) override {}

    uint64_t executed() {
        std::lock_guard<std::mutex> lock(mutex_);
        return executed_;
    }
    uint64_t regenerated() {
        std::lock_guard<std::mutex> lock(mutex_);
        return regenerated_;
    }
    uint64_t lists() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lists_;
    }
    bool waitFor(uint64_t count, std::chrono::seconds bound) {
        std::unique_lock<std::mutex> lock(mutex_);
        return wake_.wait_for(lock, bound, [&] { return executed_ >= count; });
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    uint64_t executed_ = 0, regenerated_ = 0, lists_ = 0;
};

// A host loop that has grown a tree and waits, paused, on its own thread,
// with one page admitted and its trace in a temporary folder.
class RunningLoop {
public:
    RunningLoop(EngineKind engine, int levels, const Timeline& grown = {}) {
        char folder[] = "/tmp/tarvelin-live-bench-XXXXXX";
        if (mkdtemp(folder) != nullptr) folder_ = folder;
        loop_ = std::make_unique<HostLoop>(hub_, LoopOptions{240, folder_ + "/live.trace", engine});
        std::string why;
        if (folder_.empty() || !loop_->play(grown.empty() ? grownTimeline(levels) : grown, &why))
            return;
        thread_ = std::thread([this] { loop_->run(); });
        page_ = std::make_shared<CountingPeer>();
        id_ = hub_.join(page_);
        ready_ = true;
    }
    ~RunningLoop() {
        hub_.stop();
        if (thread_.joinable()) thread_.join();
        if (ready_) loop_->finish(&error_);
        if (!folder_.empty()) std::system(("rm -rf '" + folder_ + "'").c_str());
    }
    bool ready() const { return ready_; }
    bool ask(const char* message) {
        Request r;
        std::string why;
        return parseRequest(message, &r, &why) && hub_.request(id_, r, &why);
    }
    CountingPeer& page() { return *page_; }

private:
    Hub hub_;
    std::string folder_, error_;
    std::unique_ptr<HostLoop> loop_;
    std::thread thread_;
    std::shared_ptr<CountingPeer> page_;
    uint64_t id_ = 0;
    bool ready_ = false;
};

void live_step(benchmark::State& state) {
    RunningLoop loop(static_cast<EngineKind>(state.range(0)), static_cast<int>(state.range(1)));
    if (!loop.ready()) return state.SkipWithError("the loop did not start");
    uint64_t done = loop.page().executed();
    for (auto _ : state) {
        if (!loop.ask(R"({"type":"step"})") ||
            !loop.page().waitFor(++done, std::chrono::seconds(10)))
            return state.SkipWithError("no reply to a step");
    }
    if (loop.page().regenerated() != 0) return state.SkipWithError("the tree regenerated");
    state.counters["executions/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void live_rate(benchmark::State& state) {
    RunningLoop loop(static_cast<EngineKind>(state.range(0)), static_cast<int>(state.range(1)));
    if (!loop.ready()) return state.SkipWithError("the loop did not start");
    const double rate = static_cast<double>(state.range(2));
    double reached = 0;
    for (auto _ : state) {
        loop.ask((R"({"type":"rate","value":)" + std::to_string(state.range(2)) + "}").c_str());
        loop.ask(R"({"type":"run","state":"running"})");
        const uint64_t before = loop.page().executed();
        const auto t0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const uint64_t after = loop.page().executed();
        reached = static_cast<double>(after - before) /
                  std::chrono::duration<double>(Clock::now() - t0).count();
        loop.ask(R"({"type":"run","state":"paused"})");
    }
    if (loop.page().regenerated() != 0) return state.SkipWithError("the tree regenerated");
    state.counters["set"] = rate;
    state.counters["reached"] = reached;
}

void live_settled(benchmark::State& state) {
    const int levels = static_cast<int>(state.range(1));
    RunningLoop loop(static_cast<EngineKind>(state.range(0)), levels, settledTimeline(levels));
    if (!loop.ready()) return state.SkipWithError("the loop did not start");
    // the page's first list, at its joining, counted out by a first step
    uint64_t done = loop.page().executed();
    if (!loop.ask(R"({"type":"step"})") || !loop.page().waitFor(++done, std::chrono::seconds(30)))
        return state.SkipWithError("no reply to a step");
    const uint64_t regeneratedBefore = loop.page().regenerated();
    const uint64_t listsBefore = loop.page().lists();
    for (auto _ : state) {
        if (!loop.ask(R"({"type":"step"})") ||
            !loop.page().waitFor(++done, std::chrono::seconds(30)))
            return state.SkipWithError("no reply to a step");
    }
    const uint64_t regenerated = loop.page().regenerated() - regeneratedBefore;
    if (regenerated != static_cast<uint64_t>(state.iterations()))
        return state.SkipWithError("not every execution regenerated");
    state.counters["executions/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["lists sent"] = static_cast<double>(loop.page().lists() - listsBefore);
}

// A page of live_paced: reads on the benchmark's own io_context thread, so its
// draws are timers there and nothing needs a lock.
class DrawingPage {
public:
    DrawingPage(net::io_context& ioc, std::chrono::milliseconds draw, bool paced)
        : ws_(ioc), timer_(ioc), draw_(draw), paced_(paced) {
        ws_.read_message_max(64u << 20);
    }
    bool open(uint16_t port) {
        beast::error_code ec;
        ws_.next_layer().connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port), ec);
        if (!ec) ws_.handshake("127.0.0.1:" + std::to_string(port), "/ws", ec);
        return !ec;
    }
    void start() { read(); }
    websocket::stream<tcp::socket, false>& ws() { return ws_; }
    uint64_t received = 0, drawn = 0, executed = 0;

private:
    void read() {
        ws_.async_read(buffer_, [this](beast::error_code ec, std::size_t) {
            if (ec) return;
            if (ws_.got_binary()) {
                ++received;
                fresh_ = true;
                if (!drawing_) draw();
            } else if (beast::buffers_to_string(buffer_.data()).find("\"executed\"") !=
                       std::string::npos) {
                ++executed;
            }
            buffer_.consume(buffer_.size());
            read();
        });
    }
    void draw() {
        fresh_ = false;
        drawing_ = true;
        timer_.expires_after(draw_);
        timer_.async_wait([this](beast::error_code ec) {
            if (ec) return;
            drawing_ = false;
            ++drawn;
            if (paced_ && !writing_) {
                writing_ = true;
                ws_.text(true);
                ws_.async_write(net::buffer(kDrawn),
                                [this](beast::error_code, std::size_t) { writing_ = false; });
            }
            if (fresh_) draw();
        });
    }
    static constexpr std::string_view kDrawn = R"({"type":"drawn"})";
    websocket::stream<tcp::socket, false> ws_;
    beast::flat_buffer buffer_;
    net::steady_timer timer_;
    std::chrono::milliseconds draw_;
    bool paced_;
    bool drawing_ = false, fresh_ = false, writing_ = false;
};

void live_paced(benchmark::State& state) {
    const int levels = static_cast<int>(state.range(0));
    const auto drawTime = std::chrono::milliseconds(state.range(1));
    const bool paced = state.range(2) != 0;
    Hub hub;
    Site site;
    site.hub = &hub;
    net::io_context ioc;
    Server server(ioc, site);
    std::string why;
    if (!server.listen("127.0.0.1", 0, &why)) return state.SkipWithError(why.c_str());
    server.start();
    std::vector<std::thread> threads;
    for (int k = 0; k < 2; ++k) threads.emplace_back([&] { ioc.run(); });
    HostLoop loop(hub, LoopOptions{240, "", EngineKind::core});
    loop.play(grownTimeline(levels), &why);
    std::thread host([&] { loop.run(); });

    net::io_context client;
    DrawingPage page(client, drawTime, paced);
    websocket::stream<tcp::socket, false> typist(client);
    const bool pageOpen = page.open(server.port());
    beast::error_code ec;
    typist.next_layer().connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), server.port()),
                                ec);
    if (!ec) typist.handshake("127.0.0.1:" + std::to_string(server.port()), "/ws", ec);
    auto finish = [&] {
        hub.stop();
        host.join();
        server.close();
        hub.closeAll("done");
        ioc.stop();
        for (std::thread& t : threads) t.join();
    };
    if (!pageOpen || ec) {
        finish();
        return state.SkipWithError("the pages did not open");
    }
    // the typist reads nothing back: what it is sent waits in its socket
    typist.write(net::buffer(std::string(R"({"type":"run","state":"running"})")));
    page.start();
    // a level taken away, then given back, in turn: nearly every execution
    // changes the list (a settled tree does not regenerate for a new aperture)
    net::steady_timer typing(client);
    int typed = 0;
    std::string message;
    std::function<void()> type = [&] {
        const bool remove = typed++ % 2 == 0;
        message = std::string(R"({"type":"set","port":"input_removeLevel","value":)") +
                  (remove ? "true}" : "false}");
        typist.async_write(net::buffer(message), [&, remove](beast::error_code ec, std::size_t) {
            if (ec) return;
            message = std::string(R"({"type":"set","port":"input_addLevel","value":)") +
                      (remove ? "false}" : "true}");
            typist.async_write(net::buffer(message), [&](beast::error_code e, std::size_t) {
                if (e) return;
                typing.expires_after(std::chrono::milliseconds(4));
                typing.async_wait([&](beast::error_code t) {
                    if (!t) type();
                });
            });
        });
    };
    double received = 0, drawn = 0, executed = 0;
    for (auto _ : state) {
        type();
        client.run_for(std::chrono::milliseconds(500));  // settled into its pace
        const uint64_t r0 = page.received, d0 = page.drawn, e0 = page.executed;
        const auto t0 = Clock::now();
        client.run_for(std::chrono::seconds(2));
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        received = static_cast<double>(page.received - r0) / seconds;
        drawn = static_cast<double>(page.drawn - d0) / seconds;
        executed = static_cast<double>(page.executed - e0) / seconds;
    }
    finish();
    state.counters["lists sent/s"] = received;
    state.counters["lists drawn/s"] = drawn;
    state.counters["executions/s"] = executed;
}

void live_encode(benchmark::State& state) {
    const int levels = static_cast<int>(state.range(0));
    const bool reused = state.range(1) != 0;
    const Snapshot list = grownList(levels);
    if (list.size() != entriesOf(levels)) return state.SkipWithError("unexpected entry count");
    std::string out;
    for (auto _ : state) {
        if (!reused) out = std::string();
        encodeList(7, list.data(), list.size(), &out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["entries"] = static_cast<double>(list.size());
    state.counters["bytes"] = static_cast<double>(out.size());
    state.counters["bytes/entry"] =
        static_cast<double>(out.size()) / static_cast<double>(list.size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
}

// memcpy of the message's size, the source touched beforehand.
void live_memcpy(benchmark::State& state) {
    const int levels = static_cast<int>(state.range(0));
    const bool reused = state.range(1) != 0;
    const std::size_t bytes = kListHeaderBytes + 12 * entriesOf(levels);
    const std::vector<char> from(bytes, 1);
    std::string out;
    if (reused) out.resize(bytes);
    for (auto _ : state) {
        if (!reused) {
            out = std::string();
            out.resize(bytes);  // as encodeList sizes it, then overwrites every byte
        }
        std::memcpy(out.data(), from.data(), bytes);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void live_list(benchmark::State& state) {
    const int levels = static_cast<int>(state.range(0));
    const Snapshot list = grownList(levels);
    if (list.size() != entriesOf(levels)) return state.SkipWithError("unexpected entry count");

    Hub hub;
    Site site;
    site.hub = &hub;
    net::io_context ioc;
    Server server(ioc, site);
    std::string why;
    if (!server.listen("127.0.0.1", 0, &why)) return state.SkipWithError(why.c_str());
    server.start();
    std::vector<std::thread> threads;
    for (int k = 0; k < 2; ++k) threads.emplace_back([&] { ioc.run(); });

    net::io_context client;
    websocket::stream<tcp::socket, false> ws(client);
    ws.read_message_max(64u << 20);
    beast::error_code ec;
    ws.next_layer().connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), server.port()), ec);
    if (!ec) ws.handshake("127.0.0.1:" + std::to_string(server.port()), "/ws", ec);
    // this thread is the loop: it admits the page
    std::vector<Event> events;
    if (!ec && hub.wait(Clock::now() + std::chrono::seconds(5), &events) && events.size() == 1)
        hub.admit(events[0].peer, {});
    else
        state.SkipWithError("the page did not join");

    // room for a list, as a page keeps its receive buffer from one to the next
    beast::flat_buffer buffer;
    buffer.reserve(kListHeaderBytes + 12 * list.size());
    Snapshot shown;
    uint64_t n = 0, sent = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        if (ec) break;
        std::string message;
        encodeList(++sent, list.data(), list.size(), &message);
        bytes = message.size();
        hub.broadcast(Outgoing{std::make_shared<const std::string>(std::move(message)), true});
        buffer.clear();
        ws.read(buffer, ec);
        const std::string_view got(static_cast<const char*>(buffer.data().data()), buffer.size());
        if (ec || !decodeList(got, &n, &shown, &why) || n != sent || shown.size() != list.size()) {
            state.SkipWithError("the list did not arrive whole");
            break;
        }
    }
    ws.close(websocket::close_code::normal, ec);
    server.close();
    hub.closeAll("done");
    ioc.stop();
    for (std::thread& t : threads) t.join();
    state.counters["entries"] = static_cast<double>(list.size());
    state.counters["bytes"] = static_cast<double>(bytes);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// The floor of live_list: as many bytes over a plain TCP socket on 127.0.0.1,
// asked for by one byte, read whole into a buffer made beforehand.
void live_loopback(benchmark::State& state) {
    const std::size_t bytes = kListHeaderBytes + 12 * entriesOf(static_cast<int>(state.range(0)));
    net::io_context ioc;
    tcp::acceptor acceptor(ioc, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
    std::thread sender([&] {
        beast::error_code ec;
        tcp::socket s = acceptor.accept(ec);
        s.set_option(tcp::no_delay(true), ec);
        const std::string message(bytes, 'x');
        char ask;
        while (!ec && net::read(s, net::buffer(&ask, 1), ec) == 1)
            net::write(s, net::buffer(message), ec);
    });
    tcp::socket client(ioc);
    beast::error_code ec;
    client.connect(acceptor.local_endpoint(), ec);
    if (!ec) client.set_option(tcp::no_delay(true), ec);
    std::string got(bytes, '\0');
    for (auto _ : state) {
        const char ask = 1;
        if (ec || net::write(client, net::buffer(&ask, 1), ec) != 1 ||
            net::read(client, net::buffer(got), ec) != bytes) {
            state.SkipWithError("the bytes did not arrive");
            break;
        }
    }
    client.close(ec);
    sender.join();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

constexpr auto kMs = benchmark::kMillisecond;
constexpr auto kUs = benchmark::kMicrosecond;

BENCHMARK(live_step)
    ->ArgsProduct({{0, 1}, {6, 10, 13}})
    ->ArgNames({"engine", "levels"})
    ->Unit(kUs)
    ->UseRealTime();
BENCHMARK(live_rate)
    ->ArgsProduct({{0, 1}, {6, 10, 13}, {30, 240}})
    ->ArgNames({"engine", "levels", "rate"})
    ->Iterations(1)
    ->Unit(kMs)
    ->UseRealTime();
BENCHMARK(live_settled)
    ->ArgsProduct({{0, 1}, {13}})
    ->ArgNames({"engine", "levels"})
    ->Unit(kMs)
    ->UseRealTime();
BENCHMARK(live_paced)
    ->ArgsProduct({{10}, {20, 200}, {0, 1}})
    ->ArgNames({"levels", "draw_ms", "paced"})
    ->Iterations(1)
    ->Unit(kMs)
    ->UseRealTime();
BENCHMARK(live_encode)->ArgsProduct({{10, 13}, {0, 1}})->ArgNames({"levels", "reused"})->Unit(kUs);
BENCHMARK(live_memcpy)->ArgsProduct({{10, 13}, {0, 1}})->ArgNames({"levels", "reused"})->Unit(kUs);
BENCHMARK(live_list)->Arg(10)->Arg(13)->ArgName("levels")->Unit(kUs)->UseRealTime();
BENCHMARK(live_loopback)->Arg(10)->Arg(13)->ArgName("levels")->Unit(kUs)->UseRealTime();

}  // namespace
}  // namespace tarvelin::program::live

BENCHMARK_MAIN();
