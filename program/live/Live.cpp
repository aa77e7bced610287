// The live command's set-up and shut-down, see Live.h.
#include "Live.h"

#include <tarvelin/core/Printable.h>
#include "Files.h"
#include "HostLoop.h"
#include "Hub.h"
#include "Security.h"
#include "Server.h"
#include "cli/Fail.h"
#include "output/Output.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace tarvelin::program::live {
namespace {

namespace net = boost::asio;

// The trace's last write, and a stop signal once more. The signals are
// registered as the session ends, before the network's own are let go: one
// that comes while the pages close is kept for the trace's wait, and none
// meets the default action in between, which would end the process by it.
// Shared with the writer, which may outlive the wait when it is given up.
struct Writing {
    net::io_context waiting;
    net::signal_set again{waiting, SIGINT, SIGTERM, SIGHUP};
    std::atomic<bool> done{false};
    bool ok = false;
    std::string why;
};

// A device's or FIFO's write may wait for its reader (a FIFO nobody reads
// yet, which the writer says): it runs on a thread of its own, and any of the
// signals that stop the server, once more, gives it up, the trace not written,
// as said after a moment.
bool finishInPlace(HostLoop& loop, const std::string& trace, std::shared_ptr<Writing> writing,
                   std::string* error) {
    std::thread writer([&loop, writing] {
        writing->ok = loop.finish(&writing->why);
        writing->done = true;
        net::post(writing->waiting, [writing] { writing->waiting.stop(); });
    });
    bool gaveUp = false;
    writing->again.async_wait([&](const boost::system::error_code& ec, int) {
        if (ec) return;
        gaveUp = true;
        writing->waiting.stop();
    });
    net::steady_timer notice(writing->waiting, std::chrono::milliseconds(500));
    notice.async_wait([&](const boost::system::error_code& ec) {
        if (!ec && !writing->done)
            std::fprintf(stderr,
                         "tarvelin: SIGINT, SIGTERM or SIGHUP once more gives up the trace to %s\n",
                         printable(trace).c_str());
    });
    writing->waiting.run();
    if (gaveUp && !writing->done) {
        // the writer stays blocked in its open: the process ends around it
        writer.detach();
        *error = printable(trace) + ": nobody read it; the trace was not written";
        return false;
    }
    writer.join();
    *error = writing->why;
    return writing->ok;
}

// The network side, ended whole (the listener and every connection closed)
// before the trace is written.
struct Network {
    explicit Network(Site& site) : server(ioc, site) {}
    net::io_context ioc;
    Server server;
    std::optional<net::signal_set> signals;
    std::vector<std::thread> threads;
};

}  // namespace

int runLive(const LiveOptions& options, const Timeline& timeline) {
    Hub hub;
    Site site;
    site.hub = &hub;
    std::string folder, why;
    if (!pageFolder(&folder, &why) || !loadPage(folder, &site.files, &why)) die(kFailed, why);

    auto network = std::make_unique<Network>(site);
    net::io_context& ioc = network->ioc;
    Server& server = network->server;
    // the command line has checked the port to be at most 65535
    if (!server.listen(options.host, static_cast<uint16_t>(options.port), &why)) die(kUsage, why);
    const net::ip::address bound = net::ip::make_address(site.served.address);
    if (!isLoopback(site.served.address))
        std::fprintf(stderr,
                     "tarvelin: warning: listening on %s: anyone who can reach it can drive the "
                     "node\n",
                     site.served.address.c_str());

    // a page or terminal that goes away must not end the program
    std::signal(SIGPIPE, SIG_IGN);
    HostLoop loop(hub, LoopOptions{options.rate, options.trace, options.engine, options.inputs});

    // each a clean stop, at any time: the replay too (installed before any
    // output is written, so that the writer's own clean-up on these signals
    // stands aside)
    net::signal_set& signals = network->signals.emplace(ioc, SIGINT, SIGTERM, SIGHUP);
    signals.async_wait([&](const boost::system::error_code& ec, int) {
        if (!ec) hub.stop();
    });
    server.start();
    std::vector<std::thread>& threads = network->threads;
    for (int k = 0; k < 2; ++k) threads.emplace_back([&] { ioc.run(); });

    // the address first, before any line of `--trace -`; then the replay, served
    const std::string shownHost =
        bound.is_v6() ? "[" + site.served.address + "]" : site.served.address;
    std::fprintf(stdout, "tarvelin live: http://%s:%u/\n", shownHost.c_str(),
                 static_cast<unsigned>(server.port()));
    std::fflush(stdout);

    // the replay, served; a node that misbehaves in it ends the program below
    const bool played = options.play.empty() || loop.play(timeline, &why);
    if (played) loop.run();
    auto writing = std::make_shared<Writing>();

    // stop accepting, close every page, and give the closings a moment: a
    // page that reads answers its close at once, one that does not is not
    // waited for long (a signal ends the server within a second)
    server.close();
    hub.closeAll("the server is stopping");
    net::post(ioc, [&] { signals.cancel(); });
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (hub.pages() > 0 && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ioc.stop();  // idle HTTP connections too
    for (std::thread& t : threads) t.join();
    network.reset();
    if (!played) die(kFailed, why);

    // the trace last, with the connections' descriptors given back
    if (options.trace.empty() || options.trace == "-" || !writtenInPlace(options.trace)) {
        if (!loop.finish(&why)) die(kFailed, why);
        return 0;
    }
    if (!finishInPlace(loop, options.trace, std::move(writing), &why)) die(kFailed, why);
    return 0;
}

}  // namespace tarvelin::program::live
