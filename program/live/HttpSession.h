// One HTTP connection of the live server, from its accept (Server.h) on.
// A request with one Host header passes the Host check (else 403; two Host
// headers are 400), then
//   - a WebSocket upgrade of /ws (or /ws?text, /ws?lists: Protocol.h) passes the Origin check (else
//   403) and the
//     cap of kMaxPages pages (else 503) and becomes a WebSocketSession;
//   - GET or HEAD (else 405) of /export/list.csv or /export/list.obj (a query
//     dropped, as for the page files) passes exportAllowed (else 403: another
//     site's page) and gives the latest list through the program's own
//     writers, one export at a time (else 503 while another is being made or
//     sent); HEAD answers without making it;
//   - GET or HEAD of a page file (Security.h's requestedFile, then the
//     manifest) gives it; anything else is 404.
// Requests are bounded (headers 8 KiB, body 4 KiB), an idle connection times
// out, and so does a write its client does not read. The session counts itself
// in Site::connections while it lives, and in Site::waiting while it waits for
// a request, where it may be told to give way: it then closes without an
// answer. Every handler runs on the connection's strand.
#pragma once

#include "Server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace tarvelin::program::live {

class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(boost::asio::ip::tcp::socket&& socket, Site& site);
    ~HttpSession();
    void run();

private:
    using HttpRequest = boost::beast::http::request<boost::beast::http::string_body>;

    void readNext();
    void stopWaiting();
    void giveWay(Waiting::Id id);
    void onRead(boost::beast::error_code ec, std::size_t bytes);
    void exportList(const HttpRequest& req, const std::string& name);
    void waitForExport(const HttpRequest& req, const std::string& name);
    void releaseExport();
    void reply(const HttpRequest& req, boost::beast::http::status status, std::string body,
               const char* type = "text/plain; charset=utf-8", const char* download = nullptr,
               bool sized = true);
    void onWrite(bool close, boost::beast::error_code ec);

    static constexpr auto kExportWait = std::chrono::milliseconds(10);
    static constexpr int kExportWaits = 100;  // a second in all

    boost::beast::tcp_stream stream_;
    boost::beast::flat_buffer buffer_;
    std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
    Site& site_;
    bool holdsExport_ = false;  // this session's export is being made or sent
    Waiting::Id waiting_ = 0;   // its place in Site::waiting while it waits for a request
    bool gaveWay_ = false;      // closed for a new connection
    boost::asio::steady_timer waitTimer_{stream_.get_executor()};
    int waits_ = 0;  // of kExportWaits, for another's export
};

}  // namespace tarvelin::program::live
