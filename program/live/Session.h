// One page's WebSocket (at /ws), after the HTTP side has checked its upgrade.
//
// Reads: each text message is checked (parseRequest) here on the network
// thread; a good one goes to the loop through the Hub, a bad one gets an error
// message back to this page only. A message above kMaxControlBytes, a binary
// one, or a loop behind by Hub::kMaxPending requests: see Session.cpp.
// Writes: one at a time from the completion handler; the waiting messages are
// shared (Outgoing), at most one of them a list: a newer list takes an unsent
// one's place, so a page never gets a list later than it would have. A page
// that has sent "drawn" (Protocol.h) is written a list only after each
// "drawn": the newest one waits, the text goes on. A page whose unsent text passes
// kMaxBacklogBytes when one more message comes is too slow to follow and is
// closed with a reason (a single longer message is sent).
// Every handler runs on the session's strand; deliver and closeWith may be
// called from any thread.
#pragma once

#include "Hub.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <deque>
#include <memory>
#include <optional>
#include <string>

namespace tarvelin::program::live {

class Session : public Peer, public std::enable_shared_from_this<Session> {
public:
    static constexpr std::size_t kMaxBacklogBytes = 8u << 20;

    Session(boost::asio::ip::tcp::socket&& socket, Hub& hub);
    ~Session() override;
    void run(boost::beast::http::request<boost::beast::http::string_body> upgrade);

    void deliver(const Outgoing& message) override;
    void closeWith(const std::string& reason) override;

private:
    void onAccept(boost::beast::error_code ec);
    void readNext();
    void onRead(boost::beast::error_code ec, std::size_t bytes);
    void enqueue(const Outgoing& message);
    void writeNext();
    void onWrite(boost::beast::error_code ec, std::size_t bytes);
    void close(boost::beast::websocket::close_code code, const std::string& reason);
    void say(const std::string& error);  // an error message to this page
    void onDrawn();

    boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
    boost::beast::flat_buffer buffer_;
    Hub& hub_;
    uint64_t id_ = 0;
    std::deque<Outgoing> queue_;   // waiting, not yet being written
    std::size_t queuedText_ = 0;   // bytes of text in queue_
    bool writing_ = false;
    bool open_ = false;            // accepted and not yet closing
    bool closeAfterWrite_ = false;
    bool paced_ = false;           // the page has said "drawn"
    bool listOut_ = false;         // a list written since its last "drawn"
    std::optional<Outgoing> heldList_;  // the newest list, for its next "drawn"
    boost::beast::websocket::close_reason pendingClose_;
};

}  // namespace tarvelin::program::live
