// A page's WebSocket to the server on 127.0.0.1, read with a deadline: the
// upgrade's status, the messages as they come (text parsed as JSON), and the
// ways a page misbehaves (reading nothing, leaving without a close). Beast
// stays in Page.cpp.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tarvelin::program::live::harness {

class Page {
public:
    struct Message {
        bool binary = false;
        std::string bytes;
        nlohmann::json j;  // for text
    };
    // The close the server sent, as the last read saw it.
    struct CloseReason {
        uint16_t code = 0;
        std::string reason;
    };
    static constexpr uint16_t kTooBig = 1009;  // the close code of a message too big

    // target: "/ws", or one that carries the text or the lists alone
    explicit Page(uint16_t port, std::string target = "/ws");
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;
    ~Page();

    // The upgrade's HTTP status: 101 when the socket is open. The Host is
    // 127.0.0.1:PORT and the Origin this server's own unless given; an origin
    // of "-" sends none.
    int open(const std::string& host = "", const std::optional<std::string>& origin = {},
             std::chrono::milliseconds within = std::chrono::seconds(5));

    // A text message (a server that hung up shows at the next read).
    void send(const std::string& text);

    // The next message, or nothing when the socket closed or time ran out
    // (a read that times out closes the connection).
    std::optional<Message> next(std::chrono::milliseconds within = std::chrono::seconds(10));
    // Reads until a text message of this type (or a list, "list"); every
    // message read on the way is seen by `each`.
    std::optional<Message> until(const std::string& type,
                                 const std::function<void(const Message&)>& each = {});
    // Reads until the state that ends a --play's replay (or, for a page that
    // joined after it, the state at connect): the first with the history and
    // no "replay". Every message read on the way is seen by `each`.
    std::optional<Message> replayed(const std::function<void(const Message&)>& each = {});

    // Before open: a receive buffer of a few kilobytes.
    void stall();
    // Whether the server has reset or closed the connection within `within`,
    // seen without reading what waits.
    bool endedWithin(std::chrono::milliseconds within);
    // Whether `bytes` have come (unread) within `within`.
    bool waitForBytes(int bytes, std::chrono::milliseconds within);

    // Whether the read that got nothing ended at the server's close handshake
    // (its reason in reason()), not a timeout or a broken connection.
    bool closed() const;
    // What ended that read, said; "" while none has.
    std::string error() const;
    CloseReason reason() const;
    // Gone without a close handshake. A page still open when the server stops
    // and reading nothing is waited for half a second, so a test done with its
    // pages drops them before it ends the server.
    void drop();

private:
    struct Socket;
    std::unique_ptr<Socket> socket_;
};

}  // namespace tarvelin::program::live::harness
