// The listener and the HTTP sessions, see Server.h.
#include "Server.h"

#include "export/CsvObj.h"
#include "Session.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace tarvelin::program::live {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

using Response = http::response<http::string_body>;

std::string_view view(beast::string_view s) { return {s.data(), s.size()}; }

// The list message as CSV or OBJ text, through the program's writers.
bool exportText(const std::shared_ptr<const std::string>& list, bool obj, std::string* out) {
    // With no list yet, the snapshot stays empty and the writers still run, so the export succeeds
    // with an empty list.
    Snapshot s;
    uint64_t execution = 0;
    std::string why;
    if (list && !decodeList(*list, &execution, &s, &why)) return false;
    char* data = nullptr;
    std::size_t size = 0;
    std::FILE* f = open_memstream(&data, &size);
    if (f == nullptr) return false;
    const bool ok = obj ? writeObj(f, s) : writeCsv(f, s);
    // The stream has to be closed before data and size are read, since open_memstream settles them
    // on flush or close. The buffer is then ours to free, whether or not the writing worked.
    const bool closed = std::fclose(f) == 0;
    if (ok && closed) out->assign(data, size);
    std::free(data);
    return ok && closed;
}

// One HTTP connection, answering one request at a time: readNext, onRead, reply, onWrite, then
// readNext again if the connection is kept. The pending handler's shared_ptr keeps the object
// alive; a path that starts no further operation lets it be destroyed, which closes the socket it
// still owns. Its handlers run on the strand that acceptNext gave the socket, so the members need
// no lock.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    // Counted from construction to destruction; acceptNext compares this count with
    // kMaxConnections.
    HttpSession(tcp::socket&& socket, Site& site) : stream_(std::move(socket)), site_(site) {
        ++site_.connections;
    }
    // Frees the export slot too, in case the write's handler never ran.
    ~HttpSession() {
        releaseExport();
        --site_.connections;
    }

    // Called from the acceptor's strand, so the first read is dispatched to the stream's own. It
    // cannot be done in the constructor, where shared_from_this does not work yet.
    void run() {
        net::dispatch(stream_.get_executor(),
                      beast::bind_front_handler(&HttpSession::readNext, shared_from_this()));
    }

private:
    void readNext() {
        // A Beast parser serves one message, so each request gets a new one. buffer_ is kept, as
        // it may already hold the start of the next request.
        parser_.emplace();
        parser_->header_limit(8 * 1024);
        parser_->body_limit(4 * 1024);
        // This deadline covers the idle time between two requests of a kept connection as well.
        stream_.expires_after(std::chrono::seconds(30));
        http::async_read(stream_, buffer_, *parser_,
                         beast::bind_front_handler(&HttpSession::onRead, shared_from_this()));
    }

    void onRead(beast::error_code ec, std::size_t) {
        // The client has gone or stayed silent, so there is nobody to answer.
        if (ec == http::error::end_of_stream || ec == beast::error::timeout ||
            ec == net::error::connection_reset || ec == net::error::eof) {
            beast::error_code ignored;
            stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
            return;
        }
        if (ec) {
            // malformed, or past its bounds: one answer, then the connection ends
            http::request<http::string_body> bad;
            // No complete request came out of the parser; this empty one gives reply the version
            // and keep-alive setting it reads.
            bad.version(11);
            bad.keep_alive(false);
            return reply(bad, http::status::bad_request, "bad request\n");
        }
        http::request<http::string_body> req = parser_->release();
        // Looking a field up by name yields its first value, so with two Host headers the second
        // would go unchecked.
        if (req.count(http::field::host) > 1)
            return reply(req, http::status::bad_request, "more than one Host header\n");
        const std::string host(req[http::field::host]);
        // Done before the paths divide: upgrades, exports and page files all depend on it, and
        // originAllowed takes the Host as already checked. A missing Host is an empty string,
        // which is refused.
        if (!hostAllowed(host, site_.served))
            return reply(req, http::status::forbidden, "the Host header is not the address served\n");
        if (websocket::is_upgrade(req)) {
            if (req.target() != "/ws") return reply(req, http::status::not_found, "not found\n");
            const bool hasOrigin = req.find(http::field::origin) != req.end();
            if (!originAllowed(view(req[http::field::origin]), hasOrigin, host))
                return reply(req, http::status::forbidden, "the Origin is not this page's\n");
            // Asked last, so an upgrade refused for its path or Origin takes up no place.
            if (!site_.hub->reserve(kMaxPages))
                return reply(req, http::status::service_unavailable, "too many pages\n");
            // The HTTP deadline is lifted before the socket changes owner. The request goes along
            // because it has already been read off the socket. This object then has no handler
            // pending and goes away.
            stream_.expires_never();
            std::make_shared<Session>(stream_.release_socket(), *site_.hub, site_.budget)
                ->run(std::move(req));
            return;
        }
        if (req.method() != http::verb::get && req.method() != http::verb::head)
            return reply(req, http::status::method_not_allowed, "only GET and HEAD\n");
        // An unacceptable target gives nothing, which equals neither export name and ends as "not
        // found" below.
        const std::optional<std::string> name = requestedFile(view(req.target()));
        if (name == "export/list.csv" || name == "export/list.obj") return exportList(req, *name);
        auto it = name ? site_.files.find(*name) : site_.files.end();
        if (it == site_.files.end()) return reply(req, http::status::not_found, "not found\n");
        reply(req, http::status::ok, *it->second.body, it->second.contentType.c_str());
    }

    // Reached from onRead and again from the wait timer, so a waiting request goes through the
    // checks anew at each attempt.
    void exportList(const http::request<http::string_body>& req, const std::string& name) {
        const bool obj = name.back() == 'j';
        const bool hasSite = req.find("Sec-Fetch-Site") != req.end();
        const bool hasOrigin = req.find(http::field::origin) != req.end();
        if (!exportAllowed(view(req["Sec-Fetch-Site"]), hasSite, view(req[http::field::origin]),
                           hasOrigin, view(req[http::field::host])))
            return reply(req, http::status::forbidden, "exports are for this server's own page\n");
        const char* type = obj ? "model/obj" : "text/csv; charset=utf-8";
        const char* file = obj ? "list.obj" : "list.csv";
        // its size is not known without making it: the connection ends instead
        if (req.method() == http::verb::head)
            return reply(req, http::status::ok, std::string(), type, file, false);
        // One export at a time for the whole site, from the making of its text to the end of its
        // write. A failed exchange overwrites idle with the value found, hence a fresh local at
        // each attempt.
        bool idle = false;
        if (!site_.exporting.compare_exchange_strong(idle, true))
            return waitForExport(req, name);
        // Set before the text is made, so that a failed export also gives the slot back when its
        // error reply has been written.
        holdsExport_ = true;
        waits_ = 0;
        std::string body;
        if (!exportText(site_.hub->list(), obj, &body))
            return reply(req, http::status::internal_server_error, "export failed\n");
        reply(req, http::status::ok, std::move(body), type, file);
    }

    // Another export is being made or sent: this one waits for it a little
    // (a page that fetches the CSV then the OBJ may ask before the server has
    // seen the first one's end), then is refused.
    void waitForExport(const http::request<http::string_body>& req, const std::string& name) {
        // Attempts 1 to 100 each wait 10 ms; the next failure makes waits_ 101 and is refused. The
        // count is reset for a later request on this connection.
        if (++waits_ > kExportWaits) {
            waits_ = 0;
            return reply(req, http::status::service_unavailable,
                         "another export is being made; try again when it is done\n");
        }
        waitTimer_.expires_after(kExportWait);
        // The request and name are copied because the caller's own end before the timer fires.
        waitTimer_.async_wait([self = shared_from_this(), req, name](beast::error_code ec) {
            if (!ec) self->exportList(req, name);
        });
    }

    // Does nothing unless this session holds the slot, so onWrite can call it after every reply
    // without freeing another session's export.
    void releaseExport() {
        if (holdsExport_) site_.exporting = false;
        holdsExport_ = false;
    }

    void reply(const http::request<http::string_body>& req, http::status status, std::string body,
               const char* type = "text/plain; charset=utf-8", const char* download = nullptr,
               bool sized = true) {
        // async_write keeps a reference to the message, so the handler shares ownership of it
        // until the write ends.
        auto res = std::make_shared<Response>(status, req.version());
        res->set(http::field::server, "tarvelin");
        res->set(http::field::content_type, type);
        res->set(http::field::cache_control, "no-store");
        res->set("X-Content-Type-Options", "nosniff");
        res->set("Referrer-Policy", "no-referrer");
        res->set("X-Frame-Options", "DENY");
        if (status == http::status::method_not_allowed) res->set(http::field::allow, "GET, HEAD");
        if (download != nullptr)
            res->set(http::field::content_disposition,
                     std::string("attachment; filename=\"") + download + "\"");
        // a refused request ends its connection
        res->keep_alive(req.keep_alive() && status == http::status::ok && sized);
        if (req.method() == http::verb::head) {
            // HEAD reports the length the body would have, without sending it. An unsized reply
            // omits the length.
            if (sized) res->content_length(body.size());
        } else {
            res->body() = std::move(body);
            // Sets Content-Length from the body, so the body must be in place first.
            res->prepare_payload();
        }
        // a write too has its deadline: a client that stops reading lets go
        stream_.expires_after(std::chrono::seconds(30));
        http::async_write(stream_, *res,
                          [self = shared_from_this(), res](beast::error_code ec, std::size_t) {
                              self->onWrite(res->need_eof(), ec);
                          });
    }

    void onWrite(bool close, beast::error_code ec) {
        // Before the error check, so a client that drops its download does not keep the slot
        // taken.
        releaseExport();
        if (ec) return;
        // Ending the sending side tells the client the answer is complete. With no new read
        // started, the session is then released.
        if (close) {
            beast::error_code ignored;
            stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
            return;
        }
        readNext();
    }

    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    Site& site_;
    bool holdsExport_ = false;
    static constexpr auto kExportWait = std::chrono::milliseconds(10);
    static constexpr int kExportWaits = 100;  // a second in all
    // Takes its executor from stream_, which therefore has to be declared before it.
    net::steady_timer waitTimer_{stream_.get_executor()};
    int waits_ = 0;
};

}  // namespace

// the acceptor has a strand of its own: close may come while an accept completes
Server::Server(net::io_context& ioc, Site& site)
    : ioc_(ioc), site_(site), acceptor_(net::make_strand(ioc)), retry_(acceptor_.get_executor()) {}

// Must succeed before start. On failure *error is filled in and an acceptor already opened is
// closed again.
bool Server::listen(const std::string& address, uint16_t port, std::string* error) {
    beast::error_code ec;
    const net::ip::address addr = net::ip::make_address(address, ec);
    if (ec) {
        *error = "'" + address + "' is not an IP address";
        return false;
    }
    const tcp::endpoint endpoint(addr, port);
    auto fail = [&](const char* what) {
        *error = std::string(what) + " " + address + " port " + std::to_string(port) + ": " +
                 ec.message();
        beast::error_code ignored;
        acceptor_.close(ignored);
        return false;
    };
    acceptor_.open(endpoint.protocol(), ec);
    if (ec) return fail("cannot open");
    // Lets a restarted server bind the port while connections of the previous run are still in
    // TIME_WAIT.
    acceptor_.set_option(net::socket_base::reuse_address(true), ec);
    if (ec) return fail("cannot set up");
    acceptor_.bind(endpoint, ec);
    if (ec) return fail("cannot listen on");
    acceptor_.listen(net::socket_base::max_listen_connections, ec);
    if (ec) return fail("cannot listen on");
    site_.served.address = addr.to_string();
    // Read back from the socket because a requested port 0 makes the system choose one;
    // hostAllowed needs the real number.
    site_.served.port = acceptor_.local_endpoint().port();
    return true;
}

uint16_t Server::port() const { return site_.served.port; }

void Server::start() { acceptNext(); }

void Server::close() {
    // Posted to the acceptor's strand, so it cannot run alongside an accept handler or the retry.
    // The handler holds a plain this, so the Server must outlive it. Sessions already running are
    // not touched.
    net::post(acceptor_.get_executor(), [this] {
        beast::error_code ignored;
        acceptor_.close(ignored);
        retry_.cancel();
    });
}

void Server::acceptNext() {
    acceptor_.async_accept(net::make_strand(ioc_), [this](beast::error_code ec, tcp::socket s) {
        // Either close cancelled this accept, or it ran after the accept had completed; both end
        // the loop.
        if (ec == net::error::operation_aborted || !acceptor_.is_open()) return;
        if (ec == net::error::connection_aborted) return acceptNext();  // gone before it came
        if (ec) return acceptLater(ec);
        failing_ = false;
        // Over the limit the socket is closed without an answer, and accepting goes on.
        if (site_.connections.load() >= kMaxConnections) {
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
    // Reported once per run of failures; the next successful accept clears failing_.
    if (!failing_)
        std::fprintf(stderr, "tarvelin: cannot accept a connection (%s); trying again every %lld ms\n",
                     why.message().c_str(), static_cast<long long>(kAcceptRetry.count()));
    failing_ = true;
    retry_.expires_after(kAcceptRetry);
    retry_.async_wait([this](beast::error_code ec) {
        // The is_open test covers a timer that had already expired when close cancelled it.
        if (!ec && acceptor_.is_open()) acceptNext();
    });
}

}  // namespace tarvelin::program::live
