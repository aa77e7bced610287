// One HTTP connection of the live server, see HttpSession.h.
#include "HttpSession.h"

#include "WebSocketSession.h"
#include "export/CsvObj.h"

#include <boost/asio/dispatch.hpp>
#include <boost/beast/websocket.hpp>

#include <cstdio>
#include <cstdlib>

namespace tarvelin::program::live {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

using Response = http::response<http::string_body>;

// The result borrows the characters of the request it came from, so it must not outlive that
// request.
std::string_view view(beast::string_view s) { return {s.data(), s.size()}; }

// The list published as CSV or OBJ text, through the program's writers; an
// empty list before the first.
bool exportText(const std::shared_ptr<const Snapshot>& list, bool obj, std::string* out) {
    static const Snapshot none;
    const Snapshot& s = list ? *list : none;
    char* data = nullptr;
    std::size_t size = 0;
    // The stream grows its buffer as the writer prints. `data` and `size` are settled by fclose,
    // so they are read after it, and the buffer is the caller's to free even when the writer
    // failed.
    std::FILE* f = open_memstream(&data, &size);
    if (f == nullptr) return false;
    const bool ok = obj ? writeObj(f, s) : writeCsv(f, s);
    const bool closed = std::fclose(f) == 0;
    if (ok && closed) out->assign(data, size);
    std::free(data);
    return ok && closed;
}

}  // namespace

HttpSession::HttpSession(tcp::socket&& socket, Site& site)
    : stream_(std::move(socket)), site_(site) {
    ++site_.connections;
}

// Runs when the last handler holding the session is gone, however the connection ended. Both calls
// do nothing if there is nothing to give back, so an export cut short still frees its turn.
HttpSession::~HttpSession() {
    stopWaiting();
    releaseExport();
    --site_.connections;
}

// The session must already be owned by a shared_ptr, as shared_from_this needs one.
void HttpSession::run() {
    net::dispatch(stream_.get_executor(),
                  beast::bind_front_handler(&HttpSession::readNext, shared_from_this()));
}

void HttpSession::readNext() {
    // A parser serves one message, so each request gets a new one. `buffer_` is kept: it may
    // already hold the start of the next request.
    parser_.emplace();
    parser_->header_limit(8 * 1024);
    parser_->body_limit(4 * 1024);
    stream_.expires_after(std::chrono::seconds(30));
    // The weak pointer keeps the registration from holding a finished session alive. As the
    // callback only posts, giveWay cannot run before `waiting_` has its value.
    waiting_ = site_.waiting.add([weak = weak_from_this()](Waiting::Id id) {
        if (auto self = weak.lock())
            net::post(self->stream_.get_executor(), [self, id] { self->giveWay(id); });
    });
    http::async_read(stream_, buffer_, *parser_,
                     beast::bind_front_handler(&HttpSession::onRead, shared_from_this()));
}

// 0 stands for no place held, which makes a second call harmless.
void HttpSession::stopWaiting() {
    if (waiting_ != 0) site_.waiting.remove(waiting_);
    waiting_ = 0;
}

// Told on another connection's thread: the close is made on this one's strand,
// unless a whole request has come in between.
void HttpSession::giveWay(Waiting::Id id) {
    // A late notice names a place already given up: if 5 was posted but a request arrived,
    // `waiting_` is 0, or the number of a later wait, and the connection stays open.
    if (id != waiting_) return;
    waiting_ = 0;  // Site::waiting has forgotten it
    gaveWay_ = true;
    beast::error_code ignored;
    // Closing ends the pending read with an error; onRead then finds `gaveWay_` set and stops
    // before it would answer 400.
    stream_.socket().close(ignored);
}

void HttpSession::onRead(beast::error_code ec, std::size_t) {
    stopWaiting();
    if (gaveWay_) return;
    // The client has gone or stayed silent, so nobody is owed an answer. Returning without a new
    // read lets the session end.
    if (ec == http::error::end_of_stream || ec == beast::error::timeout ||
        ec == net::error::connection_reset || ec == net::error::eof) {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        return;
    }
    if (ec) {
        // malformed, or past its bounds: one answer, then the connection ends
        HttpRequest bad;
        bad.version(11);
        bad.keep_alive(false);
        return reply(bad, http::status::bad_request, "bad request\n");
    }
    HttpRequest req = parser_->release();
    // Looking a field up gives its first value, so a second Host would otherwise pass unseen.
    if (req.count(http::field::host) > 1)
        return reply(req, http::status::bad_request, "more than one Host header\n");
    const std::string host(req[http::field::host]);
    if (!hostAllowed(host, site_.served))
        return reply(req, http::status::forbidden, "the Host header is not the address served\n");
    if (websocket::is_upgrade(req)) {
        const std::optional<Carries> carries = socketCarries(view(req.target()));
        if (!carries) return reply(req, http::status::not_found, "not found\n");
        // A missing Origin and an empty one both read as empty text; the flag tells them apart.
        const bool hasOrigin = req.find(http::field::origin) != req.end();
        if (!originAllowed(view(req[http::field::origin]), hasOrigin, host))
            return reply(req, http::status::forbidden, "the Origin is not this page's\n");
        // Taken after the other checks, so that a refused upgrade uses up no place.
        if (!site_.hub->reserve(kMaxPages))
            return reply(req, http::status::service_unavailable, "too many pages\n");
        // The deadline set for the read must not follow the socket into its new owner. With the
        // socket released, this session has no more to do and ends.
        stream_.expires_never();
        std::make_shared<WebSocketSession>(stream_.release_socket(), *site_.hub, site_.budget,
                                           *carries)
            ->run(std::move(req));
        return;
    }
    if (req.method() != http::verb::get && req.method() != http::verb::head)
        return reply(req, http::status::method_not_allowed, "only GET and HEAD\n");
    const std::optional<std::string> name = requestedFile(view(req.target()));
    if (name == "export/list.csv" || name == "export/list.obj") return exportList(req, *name);
    // A target that names no file takes the same 404 as a name not in the manifest.
    auto it = name ? site_.files.find(*name) : site_.files.end();
    if (it == site_.files.end()) return reply(req, http::status::not_found, "not found\n");
    reply(req, http::status::ok, *it->second.body, it->second.contentType.c_str());
}

void HttpSession::exportList(const HttpRequest& req, const std::string& name) {
    // Just two names reach here, ending in "v" and "j".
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
    bool idle = false;
    // One atomic step tests and takes the turn, so two network threads cannot both win it. It is
    // held through the write, until onWrite, and also covers the 500 answer below.
    if (!site_.exporting.compare_exchange_strong(idle, true)) return waitForExport(req, name);
    holdsExport_ = true;
    waits_ = 0;
    std::string body;
    if (!exportText(site_.hub->snapshot(), obj, &body))
        return reply(req, http::status::internal_server_error, "export failed\n");
    reply(req, http::status::ok, std::move(body), type, file);
}

// Another export is being made or sent: this one waits for it a little
// (a page that fetches the CSV then the OBJ may ask before the server has
// seen the first one's end), then is refused.
void HttpSession::waitForExport(const HttpRequest& req, const std::string& name) {
    // Tries 1 to 100 each wait 10 ms; the 101st is refused, and the count starts again for the
    // next request.
    if (++waits_ > kExportWaits) {
        waits_ = 0;
        return reply(req, http::status::service_unavailable,
                     "another export is being made; try again when it is done\n");
    }
    waitTimer_.expires_after(kExportWait);
    // The request and name are copied because the caller's own are gone when the timer fires.
    // exportList then runs again from its start, and a successful try takes the list current at
    // that moment.
    waitTimer_.async_wait([self = shared_from_this(), req, name](beast::error_code ec) {
        if (!ec) self->exportList(req, name);
    });
}

void HttpSession::releaseExport() {
    // Clears the shared flag only if this session set it; otherwise it would end another
    // connection's turn.
    if (holdsExport_) site_.exporting = false;
    holdsExport_ = false;
}

void HttpSession::reply(const HttpRequest& req, http::status status, std::string body,
                        const char* type, const char* download, bool sized) {
    // Shared with the write's handler, since the message must stay in place until the write
    // completes.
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
        // HEAD states the length a GET would have, but sends no body.
        if (sized) res->content_length(body.size());
    } else {
        res->body() = std::move(body);
        // Sets Content-Length from the body, so it must follow the move.
        res->prepare_payload();
    }
    // a write too has its deadline: a client that stops reading lets go
    stream_.expires_after(std::chrono::seconds(30));
    http::async_write(stream_, *res,
                      [self = shared_from_this(), res](beast::error_code ec, std::size_t) {
                          self->onWrite(res->need_eof(), ec);
                      });
}

void HttpSession::onWrite(bool close, beast::error_code ec) {
    // Comes before the error check, so that a failed write gives up the export too.
    releaseExport();
    if (ec) return;
    if (close) {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        return;
    }
    // The next read starts only after the answer is written, so requests on one connection are
    // answered one by one, in order.
    readNext();
}

}  // namespace tarvelin::program::live
