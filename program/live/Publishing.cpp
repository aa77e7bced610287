// What the host loop sends every page: the lists and the messages, see HostLoop.h.
#include "HostLoop.h"

namespace tarvelin::program::live {

// Sends the node's list to every page when its values differ from the last
// one sent; true when they did. (The trace's digest counts on that answer.)
bool HostLoop::publishList() {
    listStale_ = false;
    const ListView s = node_->snapshot();
    if (!encodeList(listExecution_, s.data(), s.size(), &scratch_))
        return true;                                                // never sent, never the same
    if (shown_ && sameListValues(*shown_, scratch_)) return false;  // scratch_ kept for the next
    // made once, shared by every page until the last of them has sent it
    auto message = std::make_shared<const std::string>(std::move(scratch_));
    scratch_ = std::string();
    shown_ = message;
    // the entries too, for the exports: one copy a list sent, not one an export
    hub_.setList(message, std::make_shared<const Snapshot>(s.copy()));
    hub_.broadcast(Outgoing{std::move(message), true});
    return true;
}

// (made only when some page is there to read it, and not while replaying)
void HostLoop::broadcastExecuted() { hub_.broadcast(textMessage(executedMessage(last_))); }

void HostLoop::broadcastState() {
    Outgoing state = textMessage(stateMessage(state_, nullptr));
    state.latest = true;  // the whole state: one not yet sent is out of date
    hub_.broadcast(state);
}

// The state with the history: its chunks shared, not copied for each page.
Outgoing HostLoop::stateWithHistory() const {
    static const auto tail = std::make_shared<const std::string>(kStateTail);
    Outgoing m = textMessage(stateHead(state_, history_.dropped(), last_.n > 0 ? &last_ : nullptr));
    m.more = history_.parts();
    m.more.push_back(tail);
    return m;
}

}  // namespace tarvelin::program::live
