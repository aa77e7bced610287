#include "Page.h"

#include "Sockets.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <sys/ioctl.h>

#include <thread>

namespace tarvelin::program::live::harness {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using json = nlohmann::json;
using namespace std::chrono_literals;

static_assert(Page::kTooBig == websocket::close_code::too_big);

namespace {

// Runs one asynchronous operation to its end: a stream's deadline
// (expires_after) holds for asynchronous operations alone.
template <class Start>
beast::error_code runOne(net::io_context& ioc, Start start) {
    beast::error_code result;
    start([&](beast::error_code ec, auto&&...) { result = ec; });
    ioc.restart();
    ioc.run();
    return result;
}

}  // namespace

struct Page::Socket {
    explicit Socket(uint16_t port, std::string target)
        : port(port), target(std::move(target)), ws(ioc) {
        ws.read_message_max(64u << 20);  // a 13-level list is 19 MB
    }
    int fd() { return beast::get_lowest_layer(ws).socket().native_handle(); }

    uint16_t port;
    std::string target;
    net::io_context ioc;
    // (built without permessage-deflate, which a page here never offers: the
    // same bytes on the wire, and a sixth less to compile)
    websocket::stream<beast::tcp_stream, false> ws;
    beast::error_code error;
    bool smallBuffer = false;
};

Page::Page(uint16_t port, std::string target)
    : socket_(std::make_unique<Socket>(port, std::move(target))) {}

Page::~Page() = default;

int Page::open(const std::string& host, const std::optional<std::string>& origin,
               std::chrono::milliseconds within) {
    auto& ws = socket_->ws;
    const std::string own = "127.0.0.1:" + std::to_string(socket_->port);
    const std::string h = host.empty() ? own : host;
    const std::string o = origin.value_or("http://" + own);
    beast::error_code ec;
    if (socket_->smallBuffer) {
        // a page that reads nothing: the server's writes stall after a few kilobytes
        tcp::socket& s = beast::get_lowest_layer(ws).socket();
        s.open(tcp::v4(), ec);
        s.set_option(net::socket_base::receive_buffer_size(4096), ec);
    }
    beast::get_lowest_layer(ws).expires_after(within);
    beast::get_lowest_layer(ws).connect(
        tcp::endpoint(net::ip::make_address("127.0.0.1"), socket_->port), ec);
    if (ec) return 0;
    ws.set_option(websocket::stream_base::decorator([o](websocket::request_type& req) {
        if (o != "-") req.set(http::field::origin, o);
    }));
    websocket::response_type res;
    ec =
        runOne(socket_->ioc, [&](auto done) { ws.async_handshake(res, h, socket_->target, done); });
    beast::get_lowest_layer(ws).expires_never();
    return static_cast<int>(res.result_int());
}

void Page::send(const std::string& text) {
    socket_->ws.text(true);
    beast::error_code ec;  // a server that hung up shows at the next read
    socket_->ws.write(net::buffer(text), ec);
}

// (read asynchronously: the stream's deadline holds only there)
std::optional<Page::Message> Page::next(std::chrono::milliseconds within) {
    auto& ws = socket_->ws;
    beast::get_lowest_layer(ws).expires_after(within);
    beast::flat_buffer buf;
    const beast::error_code ec = runOne(socket_->ioc, [&](auto done) { ws.async_read(buf, done); });
    if (ec) {
        socket_->error = ec;
        return std::nullopt;
    }
    Message m;
    m.binary = ws.got_binary();
    m.bytes = beast::buffers_to_string(buf.data());
    if (!m.binary) m.j = json::parse(m.bytes);
    return m;
}

std::optional<Page::Message> Page::until(const std::string& type,
                                         const std::function<void(const Message&)>& each) {
    for (int k = 0; k < 100000; ++k) {
        std::optional<Message> m = next();
        if (!m) return std::nullopt;
        if (each) each(*m);
        if (m->binary ? type == "list" : m->j.value("type", "") == type) return m;
    }
    return std::nullopt;
}

std::optional<Page::Message> Page::replayed(const std::function<void(const Message&)>& each) {
    for (;;) {
        std::optional<Message> m = until("state", each);
        if (!m || (m->j.contains("history") && !m->j.contains("replay"))) return m;
    }
}

void Page::stall() { socket_->smallBuffer = true; }

bool Page::endedWithin(std::chrono::milliseconds within) {
    return harness::endedWithin(socket_->fd(), within);
}

bool Page::waitForBytes(int bytes, std::chrono::milliseconds within) {
    const auto end = std::chrono::steady_clock::now() + within;
    for (int ready = 0; std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(2ms))
        if (ioctl(socket_->fd(), FIONREAD, &ready) == 0 && ready >= bytes) return true;
    return false;
}

bool Page::closed() const { return socket_->error == websocket::error::closed; }

std::string Page::error() const { return socket_->error ? socket_->error.message() : ""; }

Page::CloseReason Page::reason() const {
    const websocket::close_reason& r = socket_->ws.reason();
    return {static_cast<uint16_t>(r.code), std::string(r.reason.c_str())};
}

void Page::drop() {
    beast::error_code ignored;
    beast::get_lowest_layer(socket_->ws).socket().close(ignored);
}

}  // namespace tarvelin::program::live::harness
