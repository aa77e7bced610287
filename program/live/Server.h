// The live server's listener: it accepts connections, each an HttpSession
// (HttpSession.h: the requests, the page files, the exports and the upgrade to
// a page's WebSocketSession), and Site, what they all share.
// At most kMaxConnections connections that are not pages are open at once: one
// more takes the place of the one that has waited longest for a whole request
// (Waiting.h), or, when every one is being answered, is closed as soon as it
// is accepted. An accept that fails (out of file
// descriptors) is said once on standard error and tried again after
// kAcceptRetry, not at once.
// Listen, start and close run on the caller's thread; the rest on the
// io_context's threads.
#pragma once

#include "Budget.h"
#include "Files.h"
#include "Hub.h"
#include "Security.h"
#include "Waiting.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

namespace tarvelin::program::live {

// pages at once: a place is taken at the upgrade (Hub::reserve)
constexpr std::size_t kMaxPages = 256;

struct Site {
    PageFiles files;
    Served served;  // set by listen
    Hub* hub = nullptr;
    std::atomic<std::size_t> connections{0};  // open, not pages
    Waiting waiting;                          // of them those waiting for a request
    std::atomic<bool> exporting{false};       // an export being made or sent
    Budget budget{kMaxPages};                 // what the pages hold
};

class Server {
public:
    static constexpr std::size_t kMaxConnections = 256;
    static constexpr std::chrono::milliseconds kAcceptRetry{100};

    Server(boost::asio::io_context& ioc, Site& site);
    // Binds and listens; false with a message (bad address, port in use).
    bool listen(const std::string& address, uint16_t port, std::string* error);
    uint16_t port() const;
    void start();  // accepts until close
    void close();  // stops accepting; open connections are closed by their owners

private:
    void acceptNext();
    void acceptLater(const boost::system::error_code& why);

    boost::asio::io_context& ioc_;
    Site& site_;
    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::steady_timer retry_;
    bool failing_ = false;  // the last accept failed (said once)
};

}  // namespace tarvelin::program::live
