// The listener, see Server.h.
#include "Server.h"

#include "HttpSession.h"

#include <boost/asio/strand.hpp>
#include <boost/beast/core/error.hpp>

#include <cstdio>

namespace tarvelin::program::live {

namespace beast = boost::beast;
namespace net = boost::asio;
using tcp = net::ip::tcp;

// the acceptor has a strand of its own: close may come while an accept completes
Server::Server(net::io_context& ioc, Site& site)
    : ioc_(ioc), site_(site), acceptor_(net::make_strand(ioc)), retry_(acceptor_.get_executor()) {}

// Opens, sets up, binds and listens in that order, stopping at the first step that fails.
// site_.served is written only once all have succeeded.
bool Server::listen(const std::string& address, uint16_t port, std::string* error) {
    beast::error_code ec;
    const net::ip::address addr = net::ip::make_address(address, ec);
    if (ec) {
        *error = "'" + address + "' is not an IP address";
        return false;
    }
    const tcp::endpoint endpoint(addr, port);
    // Holds ec by reference, so it reports the step that just failed; closing uses an error code
    // of its own.
    auto fail = [&](const char* what) {
        *error = std::string(what) + " " + address + " port " + std::to_string(port) + ": " +
                 ec.message();
        beast::error_code ignored;
        acceptor_.close(ignored);
        return false;
    };
    acceptor_.open(endpoint.protocol(), ec);
    if (ec) return fail("cannot open");
    // Has to come before bind to have an effect on it.
    acceptor_.set_option(net::socket_base::reuse_address(true), ec);
    if (ec) return fail("cannot set up");
    acceptor_.bind(endpoint, ec);
    if (ec) return fail("cannot listen on");
    acceptor_.listen(net::socket_base::max_listen_connections, ec);
    if (ec) return fail("cannot listen on");
    site_.served.address = addr.to_string();
    // Read back from the socket: when asked for port 0 the system picks a free one, and port()
    // must give that.
    site_.served.port = acceptor_.local_endpoint().port();
    return true;
}

uint16_t Server::port() const { return site_.served.port; }

void Server::start() { acceptNext(); }

void Server::close() {
    // Posted, so that it never runs beside an accept handler or the retry timer's, which share
    // this strand; close returns before the acceptor is closed.
    net::post(acceptor_.get_executor(), [this] {
        beast::error_code ignored;
        acceptor_.close(ignored);
        retry_.cancel();
    });
}

void Server::acceptNext() {
    // The new socket gets its own strand, while this handler runs on the acceptor's.
    acceptor_.async_accept(net::make_strand(ioc_), [this](beast::error_code ec, tcp::socket s) {
        // An accept may have completed just before close ran, and then carries no abort error:
        // is_open catches that one.
        if (ec == net::error::operation_aborted || !acceptor_.is_open()) return;
        if (ec == net::error::connection_aborted) return acceptNext();  // gone before it came
        if (ec) return acceptLater(ec);
        failing_ = false;
        // Eviction is tried only at the cap: with 256 open, the oldest waiting one is told to give
        // way and the newcomer is served.
        if (site_.connections.load() >= kMaxConnections && !site_.waiting.evictOldest()) {
            beast::error_code ignored;
            s.close(ignored);
        } else {
            std::make_shared<HttpSession>(std::move(s), site_)->run();
        }
        acceptNext();
    });
}

// Out of descriptors (or memory) the waiting connection stays in the queue and
// would fail again at once: a pause lets connections that end make room.
void Server::acceptLater(const boost::system::error_code& why) {
    // Said once per run of failures; the next successful accept clears failing_.
    if (!failing_)
        std::fprintf(stderr,
                     "tarvelin: cannot accept a connection (%s); trying again every %lld ms\n",
                     why.message().c_str(), static_cast<long long>(kAcceptRetry.count()));
    failing_ = true;
    retry_.expires_after(kAcceptRetry);
    retry_.async_wait([this](beast::error_code ec) {
        // The timer may have expired before close could cancel it, so a clear ec alone does not
        // mean the acceptor is still open.
        if (!ec && acceptor_.is_open()) acceptNext();
    });
}

}  // namespace tarvelin::program::live
