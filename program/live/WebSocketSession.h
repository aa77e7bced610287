// One page's WebSocket (at /ws), after the HTTP side has checked its upgrade.
//
// Reads: each text message is checked (parseRequest) here on the network
// thread; a good one goes to the loop through the Hub, a bad one gets an error
// message back to this page only. A message above kMaxControlBytes, a binary
// one, or a page with too many requests waiting (Hub::request): see WebSocketSession.cpp.
// Writes: one at a time from the completion handler; the waiting messages are
// shared (Outgoing), at most one of them a list: a newer list takes an unsent
// one's place, so a page never gets a list later than it would have; at most
// one a state (Outgoing::latest): a newer one goes to the end of the queue in
// its place, so the state a page reads is never older than what came before
// it; and a state is written at most once each kStateInterval (what follows it
// waits that long at most), so a flood of sets, however fast, costs a page
// that reads a hundred states a second, and none is queued. A page
// that has sent "drawn" (Protocol.h) is written a list only after each
// "drawn": the newest one waits, the text goes on. A page
// whose unsent text passes kMaxBacklogBytes when one more message comes, or
// holds more than its share when the server's does (Budget), is too slow to
// follow and is closed with a reason (a single longer message is sent); what
// a closing page still sends is not taken. A list
// starts only when the Budget has room for it, else kRoomRetry later; a list
// written for longer than kRoomGrace while another page waits for room ends its
// connection. Any write not done within kWriteDeadline (a page that does not
// read) ends the connection, a closing one's too, with a reset. When the
// server stops (closeWith), the text still waiting is written before the close.
// A socket that carries the text alone or the lists alone (Protocol.h's
// Carries) is sent nothing of the other kind.
// Every handler runs on the session's strand; deliver and closeWith may be
// called from any thread.
#pragma once

#include "Budget.h"
#include "Hub.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>

namespace tarvelin::program::live {

class WebSocketSession : public Peer, public std::enable_shared_from_this<WebSocketSession> {
public:
    static constexpr std::size_t kMaxBacklogBytes = 1u << 20;
    static constexpr std::chrono::seconds kWriteDeadline{10};
    static constexpr std::chrono::milliseconds kRoomRetry{20};
    static constexpr std::chrono::seconds kRoomGrace{1};
    // A page is written a state at most once in this while; the newest waits.
    static constexpr std::chrono::milliseconds kStateInterval{10};

    WebSocketSession(boost::asio::ip::tcp::socket&& socket, Hub& hub, Budget& budget,
                     Carries carries = Carries::everything);
    ~WebSocketSession() override;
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
    void closeWhenSent(const std::string& reason);  // the server's: the waiting text first
    void abort();                        // ends the connection at once, a write in progress too
    void checkWrite(uint64_t write);     // each kRoomGrace while write `write` lasts
    void dropQueue();                    // forgets what waits, its text given back to the Budget
    void dropWaitingState();             // a newer state comes: the unsent one goes
    void say(const std::string& error);  // an error message to this page
    void onDrawn();

    // (no permessage-deflate, which the host never offers: its code left out
    // of the build, an eighth of this file's compile time)
    boost::beast::websocket::stream<boost::beast::tcp_stream, false> ws_;
    boost::beast::flat_buffer buffer_;
    Hub& hub_;
    Budget& budget_;
    const Carries carries_;                 // what is sent on it
    boost::asio::steady_timer writeTimer_;  // the deadline of the write in progress
    boost::asio::steady_timer roomTimer_;   // the next try of a list the Budget refused
    boost::asio::steady_timer stateTimer_;  // the next state's turn
    bool waitingForState_ = false;          // stateTimer_ set
    std::chrono::steady_clock::time_point stateWritten_{};
    uint64_t writes_ = 0;  // writes begun, to tell a stale check
    std::chrono::steady_clock::time_point writeBegan_;
    const std::string* inFlightList_ = nullptr;  // being written, taken from the Budget
    bool waitingForRoom_ = false;
    uint64_t id_ = 0;
    std::deque<Outgoing> queue_;  // waiting, not yet being written
    std::size_t queuedText_ = 0;  // bytes of text in queue_
    bool writing_ = false;
    bool open_ = false;  // accepted and not yet closing
    bool closeAfterWrite_ = false;
    bool closeWhenSent_ = false;        // the server closes once the waiting text is written
    bool paced_ = false;                // the page has said "drawn"
    bool listOut_ = false;              // a list written since its last "drawn"
    std::optional<Outgoing> heldList_;  // the newest list, for its next "drawn"
    boost::beast::websocket::close_reason pendingClose_;
};

}  // namespace tarvelin::program::live
