// A page's WebSocket session, see Session.h.
#include "Session.h"

#include <boost/asio/post.hpp>

namespace tarvelin::program::live {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;

namespace {
// What Beast itself reads of one message before it gives up: the check of
// kMaxControlBytes then closes with a reason for anything in between.
constexpr std::size_t kReadLimit = 64 * 1024;
}  // namespace

Session::Session(net::ip::tcp::socket&& socket, Hub& hub) : ws_(std::move(socket)), hub_(hub) {
    // each small message goes at once, not held back for the next one
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().set_option(net::ip::tcp::no_delay(true), ignored);
}

Session::~Session() {
    if (id_ != 0) hub_.leave(id_);
}

void Session::run(beast::http::request<beast::http::string_body> upgrade) {
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& res) { res.set(beast::http::field::server, "tarvelin"); }));
    ws_.read_message_max(kReadLimit);
    // a list goes as one frame, written from the shared message itself
    ws_.auto_fragment(false);
    ws_.async_accept(upgrade, beast::bind_front_handler(&Session::onAccept, shared_from_this()));
}

void Session::onAccept(beast::error_code ec) {
    if (ec) {
        hub_.unreserve();  // the place its upgrade took
        return;
    }
    open_ = true;
    id_ = hub_.join(weak_from_this());
    readNext();
}

void Session::readNext() {
    ws_.async_read(buffer_, beast::bind_front_handler(&Session::onRead, shared_from_this()));
}

void Session::onRead(beast::error_code ec, std::size_t bytes) {
    if (ec) {
        // closed, reset, timed out, or above kReadLimit (Beast closes that one itself)
        if (id_ != 0) hub_.leave(id_);
        open_ = false;
        return;
    }
    if (bytes > kMaxControlBytes) {
        close(websocket::close_code::too_big,
              "message larger than " + std::to_string(kMaxControlBytes) + " bytes");
        return;
    }
    if (!ws_.got_text()) {
        say("binary messages are not taken; send JSON text");
    } else {
        const std::string text = beast::buffers_to_string(buffer_.data());
        Request r;
        std::string why;
        if (!parseRequest(text, &r, &why))
            say(why);
        else if (r.kind == Request::Kind::drawn)
            onDrawn();
        else if (!hub_.request(id_, r))
            say("too many requests waiting; this one was dropped");
    }
    buffer_.consume(buffer_.size());
    readNext();
}

void Session::say(const std::string& error) {
    enqueue(Outgoing{std::make_shared<const std::string>(errorMessage(error)), false});
}

void Session::onDrawn() {
    paced_ = true;
    listOut_ = false;
    if (!writing_) writeNext();
}

void Session::deliver(const Outgoing& message) {
    net::post(ws_.get_executor(), [self = shared_from_this(), message] { self->enqueue(message); });
}

void Session::closeWith(const std::string& reason) {
    net::post(ws_.get_executor(), [self = shared_from_this(), reason] {
        self->close(websocket::close_code::going_away, reason);
    });
}

void Session::enqueue(const Outgoing& message) {
    if (!open_) return;
    if (message.binary && paced_) {
        heldList_ = message;
        if (!writing_) writeNext();
        return;
    }
    if (message.binary) {
        // only the latest list is worth sending: it takes an unsent one's place
        for (Outgoing& waiting : queue_)
            if (waiting.binary) {
                waiting = message;
                return;
            }
    } else {
        // what is already waiting tells a slow page, not one long message (the
        // state with a long session's history)
        if (queuedText_ > kMaxBacklogBytes) {
            close(websocket::close_code::policy_error, "page too slow to follow the node");
            return;
        }
        queuedText_ += message.size();
    }
    queue_.push_back(message);
    if (!writing_) writeNext();
}

void Session::writeNext() {
    if (closeAfterWrite_) {
        closeAfterWrite_ = false;
        queue_.clear();
        ws_.async_close(pendingClose_, [self = shared_from_this()](beast::error_code) {});
        return;
    }
    if (!open_) return;
    // a paced page's list waits for its "drawn" (one queued before it said so included)
    if (paced_ && !queue_.empty() && queue_.front().binary) {
        if (!heldList_) heldList_ = std::move(queue_.front());
        queue_.pop_front();
    }
    Outgoing next;
    if (heldList_ && !listOut_) {
        next = std::move(*heldList_);
        heldList_.reset();
    } else if (!queue_.empty()) {
        next = std::move(queue_.front());
        queue_.pop_front();
    } else {
        return;
    }
    if (next.binary) listOut_ = true;
    if (!next.binary) queuedText_ -= next.size();
    writing_ = true;
    ws_.binary(next.binary);
    // the message stays alive in the handler until the write is done
    auto done = [self = shared_from_this(), next](beast::error_code ec, std::size_t bytes) {
        self->onWrite(ec, bytes);
    };
    if (next.more.empty()) return ws_.async_write(net::buffer(*next.bytes), std::move(done));
    std::vector<net::const_buffer> parts{net::buffer(*next.bytes)};
    for (const auto& part : next.more) parts.push_back(net::buffer(*part));
    ws_.async_write(parts, std::move(done));
}

void Session::onWrite(beast::error_code ec, std::size_t) {
    writing_ = false;
    if (ec) {
        open_ = false;
        queue_.clear();
        return;
    }
    writeNext();
}

void Session::close(websocket::close_code code, const std::string& reason) {
    if (!open_) return;
    open_ = false;
    queue_.clear();
    queuedText_ = 0;
    pendingClose_ = websocket::close_reason(code, reason);
    // one write at a time: a close waits for the write in progress
    if (writing_) {
        closeAfterWrite_ = true;
        return;
    }
    ws_.async_close(pendingClose_, [self = shared_from_this()](beast::error_code) {});
}

}  // namespace tarvelin::program::live
