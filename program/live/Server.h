// The live server's HTTP side: a listener and one session per connection.
// A request passes the Host check (else 403), then
//   - a WebSocket upgrade of /ws passes the Origin check (else 403) and the
//     cap of kMaxPages pages (else 503) and becomes a Session;
//   - GET or HEAD (else 405) of /export/list.csv or /export/list.obj gives the
//     latest list through the program's own writers;
//   - GET or HEAD of a page file (Security.h's requestedFile, then the
//     manifest) gives it; anything else is 404.
// Requests are bounded (headers 8 KiB, body 4 KiB) and an idle connection
// times out. Listen, start and close run on the caller's thread; the rest on
// the io_context's threads.
#pragma once

#include "Files.h"
#include "Hub.h"
#include "Security.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <memory>
#include <string>

namespace tarvelin::program::live {

struct Site {
    PageFiles files;
    Served served;  // set by listen
    Hub* hub = nullptr;
};

class Server {
public:
    static constexpr std::size_t kMaxPages = 256;

    Server(boost::asio::io_context& ioc, Site& site);
    // Binds and listens; false with a message (bad address, port in use).
    bool listen(const std::string& address, uint16_t port, std::string* error);
    uint16_t port() const;
    void start();  // accepts until close
    void close();  // stops accepting; open connections are closed by their owners

private:
    void acceptNext();

    boost::asio::io_context& ioc_;
    Site& site_;
    boost::asio::ip::tcp::acceptor acceptor_;
};

}  // namespace tarvelin::program::live
