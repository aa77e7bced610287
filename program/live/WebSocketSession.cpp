// A page's WebSocket session, see WebSocketSession.h.
#include "WebSocketSession.h"

#include <boost/asio/post.hpp>

#include <algorithm>

namespace tarvelin::program::live {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;

namespace {
// What Beast itself reads of one message before it gives up: the check of
// kMaxControlBytes then closes with a reason for anything in between.
constexpr std::size_t kReadLimit = 64 * 1024;
}  // namespace

WebSocketSession::WebSocketSession(net::ip::tcp::socket&& socket, Hub& hub, Budget& budget,
                                   Carries carries)
    : ws_(std::move(socket)),
      hub_(hub),
      budget_(budget),
      carries_(carries),
      writeTimer_(ws_.get_executor()),
      roomTimer_(ws_.get_executor()),
      stateTimer_(ws_.get_executor()) {
    // each small message goes at once, not held back for the next one
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().set_option(net::ip::tcp::no_delay(true), ignored);
}

WebSocketSession::~WebSocketSession() {
    if (id_ != 0) hub_.leave(id_);
}

void WebSocketSession::run(beast::http::request<beast::http::string_body> upgrade) {
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& res) { res.set(beast::http::field::server, "tarvelin"); }));
    ws_.read_message_max(kReadLimit);
    // a list goes as one frame, written from the shared message itself
    ws_.auto_fragment(false);
    ws_.async_accept(upgrade,
                     beast::bind_front_handler(&WebSocketSession::onAccept, shared_from_this()));
}

void WebSocketSession::onAccept(beast::error_code ec) {
    if (ec) {
        hub_.unreserve();  // the place its upgrade took
        return;
    }
    open_ = true;
    id_ = hub_.join(weak_from_this());
    readNext();
}

void WebSocketSession::readNext() {
    ws_.async_read(buffer_,
                   beast::bind_front_handler(&WebSocketSession::onRead, shared_from_this()));
}

void WebSocketSession::onRead(beast::error_code ec, std::size_t bytes) {
    if (ec) {
        // closed, reset, timed out, or above kReadLimit (Beast closes that one itself)
        if (id_ != 0) hub_.leave(id_);
        open_ = false;
        return;
    }
    if (!open_) {
        // closing (too slow, say): what it still sends is not taken, so a page
        // that floods and does not read stops costing the others at once
        buffer_.consume(buffer_.size());
        return readNext();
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
        else if (!hub_.request(id_, r, &why))
            say(why);
    }
    buffer_.consume(buffer_.size());
    readNext();
}

void WebSocketSession::say(const std::string& error) {
    enqueue(Outgoing{std::make_shared<const std::string>(errorMessage(error)), false});
}

void WebSocketSession::onDrawn() {
    paced_ = true;
    listOut_ = false;
    if (!writing_ && !waitingForRoom_) writeNext();
}

void WebSocketSession::deliver(const Outgoing& message) {
    net::post(ws_.get_executor(), [self = shared_from_this(), message] { self->enqueue(message); });
}

void WebSocketSession::closeWith(const std::string& reason) {
    net::post(ws_.get_executor(),
              [self = shared_from_this(), reason] { self->closeWhenSent(reason); });
}

// The server's own close: the text already waiting (the node's last hook among
// it) is written first, then the close; the lists are not worth the wait.
void WebSocketSession::closeWhenSent(const std::string& reason) {
    if (!open_ || closeWhenSent_) return;
    closeWhenSent_ = true;
    pendingClose_ = websocket::close_reason(websocket::close_code::going_away, reason);
    heldList_.reset();
    queue_.erase(
        std::remove_if(queue_.begin(), queue_.end(), [](const Outgoing& m) { return m.binary; }),
        queue_.end());
    roomTimer_.cancel();  // a list waiting for room: its retry writes the rest
    if (!writing_ && !waitingForRoom_) writeNext();
}

void WebSocketSession::enqueue(const Outgoing& message) {
    if (!open_ || closeWhenSent_) return;
    if (carries_ == (message.binary ? Carries::text : Carries::lists)) return;
    if (message.binary && paced_) {
        heldList_ = message;
        if (!writing_ && !waitingForRoom_) writeNext();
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
        if (message.latest) dropWaitingState();
        // what is already waiting tells a slow page, not one long message (the
        // state with a long session's history)
        if (queuedText_ > kMaxBacklogBytes ||
            !budget_.takeText(queuedText_, message.bytes->size())) {
            close(websocket::close_code::policy_error, "page too slow to follow the node");
            return;
        }
        // (a message's shared parts, the history, are held once for every page)
        queuedText_ += message.bytes->size();
    }
    queue_.push_back(message);
    if (!writing_ && !waitingForRoom_) writeNext();
}

// The state not yet sent, if any, out of date: at most one waits, behind only
// what came since it (it moves to the end with each new one).
void WebSocketSession::dropWaitingState() {
    for (auto it = queue_.rbegin(); it != queue_.rend(); ++it)
        if (it->latest) {
            const std::size_t bytes = it->bytes->size();
            queuedText_ -= bytes;
            budget_.giveText(bytes);
            queue_.erase(std::next(it).base());
            return;
        }
}

void WebSocketSession::dropQueue() {
    budget_.giveText(queuedText_);
    queuedText_ = 0;
    queue_.clear();
}

void WebSocketSession::writeNext() {
    if (closeAfterWrite_) {
        closeAfterWrite_ = false;
        dropQueue();
        ws_.async_close(pendingClose_, [self = shared_from_this()](beast::error_code) {});
        return;
    }
    if (!open_) return;
    // a paced page's list waits for its "drawn" (one queued before it said so included)
    if (paced_ && !queue_.empty() && queue_.front().binary) {
        if (!heldList_) heldList_ = std::move(queue_.front());
        queue_.pop_front();
    }
    // next: a paced page's list when it has asked for one, else the queue's first
    const bool asked = heldList_ && !listOut_;
    Outgoing* first = asked ? &*heldList_ : queue_.empty() ? nullptr : &queue_.front();
    if (first == nullptr && closeWhenSent_) {
        open_ = false;
        ws_.async_close(pendingClose_, [self = shared_from_this()](beast::error_code) {});
        return;
    }
    if (first == nullptr) return;
    const auto now = std::chrono::steady_clock::now();
    if (first->latest && !closeWhenSent_ && now < stateWritten_ + kStateInterval) {
        // a newer state, when one comes meanwhile, takes its place at the end
        if (waitingForState_) return;
        waitingForState_ = true;
        stateTimer_.expires_at(stateWritten_ + kStateInterval);
        stateTimer_.async_wait([self = shared_from_this()](beast::error_code) {
            self->waitingForState_ = false;
            if (!self->writing_ && !self->waitingForRoom_) self->writeNext();
        });
        return;
    }
    if (first->latest) stateWritten_ = now;
    if (first->binary) {
        if (!budget_.takeList(first->bytes.get())) {
            // a newer list may take its place meanwhile
            waitingForRoom_ = true;
            roomTimer_.expires_after(kRoomRetry);
            roomTimer_.async_wait([self = shared_from_this()](beast::error_code) {
                self->waitingForRoom_ = false;
                if (!self->writing_) self->writeNext();
            });
            return;
        }
        inFlightList_ = first->bytes.get();
    }
    Outgoing next = std::move(*first);
    if (asked)
        heldList_.reset();
    else
        queue_.pop_front();
    if (next.binary) {
        listOut_ = true;
    } else {
        queuedText_ -= next.bytes->size();
        budget_.giveText(next.bytes->size());
    }
    writing_ = true;
    ws_.binary(next.binary);
    // the message stays alive in the handler until the write is done; the
    // shared parts of one (the history) are written after its own bytes
    auto done = [self = shared_from_this(), next](beast::error_code ec, std::size_t bytes) {
        self->onWrite(ec, bytes);
    };
    if (next.more.empty()) {
        ws_.async_write(net::buffer(*next.bytes), std::move(done));
    } else {
        std::vector<net::const_buffer> parts{net::buffer(*next.bytes)};
        for (const auto& part : next.more) parts.push_back(net::buffer(*part));
        ws_.async_write(parts, std::move(done));
    }
    writeBegan_ = std::chrono::steady_clock::now();
    checkWrite(++writes_);
}

void WebSocketSession::checkWrite(uint64_t write) {
    writeTimer_.expires_after(kRoomGrace);
    writeTimer_.async_wait([self = shared_from_this(), write](beast::error_code ec) {
        if (ec || !self->writing_ || self->writes_ != write) return;  // done meanwhile
        const auto lasted = std::chrono::steady_clock::now() - self->writeBegan_;
        if (lasted >= kWriteDeadline || (self->inFlightList_ != nullptr && self->budget_.pressed()))
            return self->abort();
        self->checkWrite(write);
    });
}

void WebSocketSession::onWrite(beast::error_code ec, std::size_t) {
    writing_ = false;
    writeTimer_.cancel();
    if (inFlightList_ != nullptr) budget_.giveList(inFlightList_);
    inFlightList_ = nullptr;
    if (ec) {
        open_ = false;
        dropQueue();
        return;
    }
    writeNext();
}

void WebSocketSession::abort() {
    open_ = false;
    dropQueue();
    // the write in progress and the read end with an error, and the session
    // with them; a reset, so that neither side's buffers keep the unsent bytes
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().set_option(net::socket_base::linger(true, 0), ignored);
    beast::get_lowest_layer(ws_).close();
}

void WebSocketSession::close(websocket::close_code code, const std::string& reason) {
    if (!open_) return;
    open_ = false;
    dropQueue();
    pendingClose_ = websocket::close_reason(code, reason);
    // one write at a time: a close waits for the write in progress
    if (writing_) {
        closeAfterWrite_ = true;
        return;
    }
    ws_.async_close(pendingClose_, [self = shared_from_this()](beast::error_code) {});
}

}  // namespace tarvelin::program::live
