// The live command's set-up and shut-down, see Live.h.
#include "Live.h"

#include "Files.h"
#include "HostLoop.h"
#include "Hub.h"
#include "Server.h"
#include "cli/Fail.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace tarvelin::program::live {
namespace {

namespace net = boost::asio;

bool isLoopback(const net::ip::address& a) { return a.is_loopback(); }

}  // namespace

int runLive(const LiveOptions& options, const Timeline& played) {
    Hub hub;
    Site site;
    site.hub = &hub;
    std::string folder, why;
    if (!pageFolder(&folder, &why) || !loadPage(folder, &site.files, &why))
        die(kFailed, why);

    net::io_context ioc;
    Server server(ioc, site);
    // the command line has checked the port to be at most 65535
    if (!server.listen(options.host, static_cast<uint16_t>(options.port), &why))
        die(kUsage, why);
    const net::ip::address bound = net::ip::make_address(site.served.address);
    if (!isLoopback(bound))
        std::fprintf(stderr,
                     "tarvelin: warning: listening on %s: anyone who can reach it can drive the "
                     "node\n",
                     site.served.address.c_str());

    // a page or terminal that goes away must not end the program
    std::signal(SIGPIPE, SIG_IGN);
    HostLoop loop(hub, LoopOptions{options.rate, options.trace, options.engine, options.inputs});
    if (!options.play.empty() && !loop.play(played, &why)) die(kFailed, why);

    net::signal_set signals(ioc, SIGINT, SIGTERM);
    signals.async_wait([&](const boost::system::error_code& ec, int) {
        if (!ec) hub.stop();
    });
    server.start();
    std::vector<std::thread> threads;
    for (int k = 0; k < 2; ++k) threads.emplace_back([&] { ioc.run(); });

    const std::string shownHost =
        bound.is_v6() ? "[" + site.served.address + "]" : site.served.address;
    std::fprintf(stdout, "tarvelin live: http://%s:%u/\n", shownHost.c_str(),
                 static_cast<unsigned>(server.port()));
    std::fflush(stdout);

    const bool ok = loop.run(&why);

    // stop accepting, close every page, and give the closings a moment
    server.close();
    hub.closeAll("the server is stopping");
    net::post(ioc, [&] { signals.cancel(); });
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (hub.pages() > 0 && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ioc.stop();  // idle HTTP connections too
    for (std::thread& t : threads) t.join();
    if (!ok) die(kFailed, why);
    return 0;
}

}  // namespace tarvelin::program::live
