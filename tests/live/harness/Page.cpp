#include "Page.h"

#include "Sockets.h"

#include <boost/asio/io_context.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>

namespace tarvelin::program::live::harness {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using json = nlohmann::json;
using namespace std::chrono_literals;

static_assert(Page::kTooBig == websocket::close_code::too_big);

namespace {

// The page's TCP connection as Beast's synchronous WebSocket reads and writes
// it: a read waits until the deadline at most, and one that times out closes
// the connection (as Beast's own tcp_stream does); a write waits as long as it
// takes. Synchronous, so that none of asio's asynchronous machinery is
// compiled: half of what the asynchronous stream cost.
class DeadlineSocket {
public:
    using Clock = std::chrono::steady_clock;
    using executor_type = net::io_context::executor_type;
    static constexpr Clock::time_point kNever = Clock::time_point::max();

    // (the WebSocket's timer is made on this executor, and never started by
    // the synchronous calls)
    explicit DeadlineSocket(net::io_context& ioc) : executor_(ioc.get_executor()) {}
    DeadlineSocket(const DeadlineSocket&) = delete;
    DeadlineSocket& operator=(const DeadlineSocket&) = delete;
    ~DeadlineSocket() { close(); }

    executor_type get_executor() { return executor_; }

    template <class Buffers>
    std::size_t read_some(const Buffers& buffers, beast::error_code& ec) {
        iovec parts[16];
        const int n = gather(buffers, parts);
        for (;;) {
            const long left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                    .count();
            pollfd p{fd, POLLIN, 0};
            const int ready =
                poll(&p, 1, deadline == kNever ? -1 : static_cast<int>(std::max(0L, left)));
            if (ready == 0) {
                close();
                ec = beast::error::timeout;
                return 0;
            }
            const ssize_t got = ready < 0 ? -1 : readv(fd, parts, n);
            if (got < 0 && errno == EINTR) continue;
            if (got > 0) {
                if (seen != nullptr) keep(parts, static_cast<std::size_t>(got));
                ec = {};
                return static_cast<std::size_t>(got);
            }
            if (got == 0)
                ec = net::error::eof;
            else
                ec.assign(errno, boost::system::system_category());
            return 0;
        }
    }
    template <class Buffers>
    std::size_t write_some(const Buffers& buffers, beast::error_code& ec) {
        iovec parts[16];
        msghdr m{};
        m.msg_iov = parts;
        m.msg_iovlen = static_cast<std::size_t>(gather(buffers, parts));
        const ssize_t put = sendmsg(fd, &m, MSG_NOSIGNAL);
        if (put < 0) {
            ec.assign(errno, boost::system::system_category());
            return 0;
        }
        ec = {};
        return static_cast<std::size_t>(put);
    }
    // (the throwing forms the stream concepts ask for)
    template <class Buffers>
    std::size_t read_some(const Buffers& buffers) {
        beast::error_code ec;
        const std::size_t n = read_some(buffers, ec);
        if (ec) throw boost::system::system_error(ec);
        return n;
    }
    template <class Buffers>
    std::size_t write_some(const Buffers& buffers) {
        beast::error_code ec;
        const std::size_t n = write_some(buffers, ec);
        if (ec) throw boost::system::system_error(ec);
        return n;
    }

    void close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }

    int fd = -1;
    Clock::time_point deadline = kNever;
    std::string* seen = nullptr;  // when set, what is read is kept there too

private:
    // The first 16 of the buffers (a read or write may take fewer than all).
    template <class Buffers>
    static int gather(const Buffers& buffers, iovec (&parts)[16]) {
        int n = 0;
        for (auto it = net::buffer_sequence_begin(buffers);
             it != net::buffer_sequence_end(buffers) && n < 16; ++it) {
            const auto b = *it;
            parts[n++] = {const_cast<void*>(static_cast<const void*>(b.data())), b.size()};
        }
        return n;
    }

    void keep(const iovec* parts, std::size_t bytes) {
        for (; bytes > 0; ++parts) {
            const std::size_t n = std::min(bytes, parts->iov_len);
            seen->append(static_cast<const char*>(parts->iov_base), n);
            bytes -= n;
        }
    }

    executor_type executor_;
};

// After the close handshake, as Beast ends a client's TCP connection: what
// the server still sends is read to its end (within the read's deadline),
// then the connection is shut and closed.
void teardown(beast::role_type, DeadlineSocket& socket, beast::error_code& ec) {
    for (;;) {
        char buf[2048];
        if (socket.read_some(net::buffer(buf), ec) == 0) break;
    }
    if (ec == net::error::eof) ec = {};
    if (socket.fd >= 0) shutdown(socket.fd, SHUT_WR);
    socket.close();
}

}  // namespace

struct Page::Socket {
    explicit Socket(uint16_t port, std::string target)
        : port(port), target(std::move(target)), ws(ioc) {
        ws.read_message_max(64u << 20);  // a 13-level list is 19 MB
    }
    DeadlineSocket& tcp() { return ws.next_layer(); }

    uint16_t port;
    std::string target;
    net::io_context ioc;
    // (built without permessage-deflate, which a page here never offers: the
    // same bytes on the wire, and less to compile)
    websocket::stream<DeadlineSocket, false> ws;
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
    // a page that reads nothing: the server's writes stall after a few kilobytes
    socket_->tcp().fd = connectTo(socket_->port, socket_->smallBuffer ? 4096 : 0);
    if (socket_->tcp().fd < 0) return 0;
    ws.set_option(websocket::stream_base::decorator([o](websocket::request_type& req) {
        if (o != "-") req.set(beast::http::field::origin, o);
    }));
    websocket::response_type res;
    beast::error_code ec;
    // Beast's synchronous handshake gives no answer it declines (a 403, a
    // 404, a 503): its status is read from what came ("HTTP/1.1 404 ...")
    std::string answer;
    socket_->tcp().seen = &answer;
    socket_->tcp().deadline = DeadlineSocket::Clock::now() + within;
    ws.handshake(res, h, socket_->target, ec);
    socket_->tcp().deadline = DeadlineSocket::kNever;
    socket_->tcp().seen = nullptr;
    if (ec && answer.rfind("HTTP/1.1 ", 0) == 0) return std::atoi(answer.c_str() + 9);
    return static_cast<int>(res.result_int());
}

void Page::send(const std::string& text) {
    socket_->ws.text(true);
    beast::error_code ec;  // a server that hung up shows at the next read
    socket_->ws.write(net::buffer(text), ec);
}

std::optional<Page::Message> Page::next(std::chrono::milliseconds within) {
    auto& ws = socket_->ws;
    beast::flat_buffer buf;
    beast::error_code ec;
    socket_->tcp().deadline = DeadlineSocket::Clock::now() + within;
    ws.read(buf, ec);
    socket_->tcp().deadline = DeadlineSocket::kNever;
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
    return harness::endedWithin(socket_->tcp().fd, within);
}

bool Page::waitForBytes(int bytes, std::chrono::milliseconds within) {
    const auto end = std::chrono::steady_clock::now() + within;
    for (int ready = 0; std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(2ms))
        if (ioctl(socket_->tcp().fd, FIONREAD, &ready) == 0 && ready >= bytes) return true;
    return false;
}

bool Page::closed() const { return socket_->error == websocket::error::closed; }

std::string Page::error() const { return socket_->error ? socket_->error.message() : ""; }

Page::CloseReason Page::reason() const {
    const websocket::close_reason& r = socket_->ws.reason();
    return {static_cast<uint16_t>(r.code), std::string(r.reason.c_str())};
}

void Page::drop() { socket_->tcp().close(); }

}  // namespace tarvelin::program::live::harness
