// What the host loop and the pages' sessions share: the pages and the
// requests on their way to the loop. The loop's thread alone runs the node;
// the network threads only parse requests and write messages.
//
// - A page's upgrade takes a place first (reserve, false when `cap` pages hold
//   or have taken one), so that pages accepted at once cannot pass the cap; the
//   place becomes the page when it joins, or is given back (unreserve) when its
//   handshake fails.
// - A session joins (join) when its WebSocket is open; the loop admits it
//   (admit) with its first messages, and from then on it gets every broadcast,
//   in order after them. A page thus never sees an execution before the state
//   that precedes it.
// - request queues a checked request for the loop, stamped with the time it
//   came in (a hold lasts from then); false with the reason when
//   the page has kMaxPendingPerPage requests waiting, or kMaxStepsPerPage steps
//   (executions it has not seen yet): the request is dropped. One page's
//   flood thus holds the others up by a few executions at most. The loop
//   calls handled for each request it has taken.
// - wait returns the queued events when there are some, or at `until`, or at
//   once after stop; it returns false once stop was called.
// - A message is made once and shared by every page (Outgoing); delivering it
//   only hands it to the session, which never blocks the caller.
// - The loop publishes (setList) each list it sends: its message, which the
//   pages that join are sent, and the Snapshot it was encoded from, one copy
//   that every export until the next list shares and writes (no export decodes
//   the message back).
#pragma once

#include <tarvelin/core/Snapshot.h>
#include "Protocol.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tarvelin::program::live {

struct Outgoing {
    Outgoing() = default;
    Outgoing(std::shared_ptr<const std::string> message, bool isBinary)
        : bytes(std::move(message)), binary(isBinary) {}

    std::shared_ptr<const std::string> bytes;
    bool binary = false;
    // a state that says all a page needs of the ports and the run: a newer
    // one takes the place of one not yet sent (a flood of sets costs a page
    // one state, not one a set)
    bool latest = false;
    // more of the same message, written after `bytes` (the shared history)
    std::vector<std::shared_ptr<const std::string>> more;
    std::size_t size() const {
        std::size_t n = bytes->size();
        for (const auto& part : more) n += part->size();
        return n;
    }
};

// A text message (JSON) to share.
inline Outgoing textMessage(std::string text) {
    return Outgoing{std::make_shared<const std::string>(std::move(text)), false};
}

// One page's connection as the loop sees it.
class Peer {
public:
    virtual ~Peer() = default;
    virtual void deliver(const Outgoing& message) = 0;      // any thread; never blocks
    virtual void closeWith(const std::string& reason) = 0;  // any thread
};

struct Event {
    enum class Kind { joined, request };
    Kind kind = Kind::request;
    uint64_t peer = 0;
    Request request;
    std::chrono::steady_clock::time_point at{};  // when the request came in
};

class Hub {
public:
    static constexpr std::size_t kMaxPendingPerPage = 64;
    static constexpr std::size_t kMaxStepsPerPage = 8;
    using Clock = std::chrono::steady_clock;

    // network side
    bool reserve(std::size_t cap);
    void unreserve();
    uint64_t join(std::weak_ptr<Peer> peer);  // takes a reserved place
    bool request(uint64_t peer, const Request& r, std::string* why);
    void leave(uint64_t peer);
    std::shared_ptr<const std::string> list() const;   // the latest list message, or null
    std::shared_ptr<const Snapshot> snapshot() const;  // the latest list, or null

    // loop side
    bool wait(Clock::time_point until, std::vector<Event>* out);
    void handled(const Event& e);
    void admit(uint64_t peer, const std::vector<Outgoing>& first);
    void broadcast(const Outgoing& message);
    void sendTo(uint64_t peer, const Outgoing& message);
    void setList(std::shared_ptr<const std::string> list, std::shared_ptr<const Snapshot> snapshot);

    // either side
    void stop();
    bool stopping() const;
    void closeAll(const std::string& reason);
    std::size_t pages() const;  // joined, admitted or not, and reserved

private:
    struct Page {
        std::weak_ptr<Peer> peer;
        bool admitted = false;
        std::size_t pending = 0;  // requests waiting for the loop
        std::size_t steps = 0;    // of them steps
    };
    std::vector<std::shared_ptr<Peer>> admitted() const;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Event> events_;
    std::map<uint64_t, Page> pages_;
    std::size_t reserved_ = 0;  // places taken by upgrades not yet joined
    uint64_t next_ = 1;
    bool stop_ = false;
    std::shared_ptr<const std::string> list_;
    std::shared_ptr<const Snapshot> snapshot_;  // list_ decoded
};

}  // namespace tarvelin::program::live
