// The live command's set-up and shut-down, see Live.h.
#include "Live.h"

#include "Files.h"
#include "HostLoop.h"
#include "Hub.h"
#include "Server.h"
#include "Timeline.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <thread>
#include <vector>

namespace tarvelin::program::live {
namespace {

namespace net = boost::asio;

constexpr int kFailed = 1;
constexpr int kUsage = 2;

int complain(int status, const std::string& message) {
    std::fprintf(stderr, "tarvelin: %s\n", message.c_str());
    return status;
}

bool readTimeline(const std::string& file, std::string* text, std::string* error) {
    if (file == "-") {
        std::ostringstream ss;
        ss << std::cin.rdbuf();
        *text = ss.str();
        return true;
    }
    std::FILE* in = std::fopen(file.c_str(), "rb");
    if (in == nullptr) {
        *error = file + ": " + std::strerror(errno);
        return false;
    }
    char buf[1 << 16];
    std::size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, in)) > 0) text->append(buf, got);
    const bool bad = std::ferror(in) != 0;
    const int err = errno;
    std::fclose(in);
    if (bad) *error = file + ": " + std::strerror(err);
    return !bad;
}

bool isLoopback(const net::ip::address& a) { return a.is_loopback(); }

}  // namespace

int runLive(const LiveOptions& options) {
    if (!(options.rate >= 1 && options.rate <= 240))
        return complain(kUsage, "--rate: from 1 to 240 executions per second");
    if (options.play == "-" && options.trace == "-")
        return complain(kUsage, "--play - and --trace - cannot both use the terminal");

    std::vector<Step> steps;
    if (!options.play.empty()) {
        const std::string shown = options.play == "-" ? "<stdin>" : options.play;
        std::string text, why;
        if (!readTimeline(options.play, &text, &why)) return complain(kUsage, why);
        ParseResult parsed = parseTimeline(text);
        if (parsed.error)
            return complain(kUsage, shown + ":" + std::to_string(parsed.error->line) + ": " +
                                        parsed.error->message);
        steps = std::move(parsed.steps);
    }

    Hub hub;
    Site site;
    site.hub = &hub;
    std::string folder, why;
    if (!pageFolder(&folder, &why) || !loadPage(folder, &site.files, &why))
        return complain(kFailed, why);

    net::io_context ioc;
    Server server(ioc, site);
    if (!server.listen(options.host, options.port, &why)) return complain(kUsage, why);
    const net::ip::address bound = net::ip::make_address(site.served.address);
    if (!isLoopback(bound))
        std::fprintf(stderr,
                     "tarvelin: warning: listening on %s: anyone who can reach it can drive the "
                     "node\n",
                     site.served.address.c_str());

    // a page or terminal that goes away must not end the program
    std::signal(SIGPIPE, SIG_IGN);
    HostLoop loop(hub, LoopOptions{options.rate, options.trace});
    if (!options.play.empty() && !loop.play(steps, &why)) return complain(kFailed, why);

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
    if (!ok) return complain(kFailed, why);
    return 0;
}

}  // namespace tarvelin::program::live
