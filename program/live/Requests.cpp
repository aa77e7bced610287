// The host loop's handling of the pages' requests and joins, see HostLoop.h.
#include "HostLoop.h"

#include "engine/Run.h"  // GrowPlan

#include <algorithm>

namespace tarvelin::program::live {

void HostLoop::handle(const Event& e) {
    if (e.kind == Event::Kind::request) return handleRequest(e);
    // a new page: the state with the session so far, then the list it shows
    std::shared_ptr<const std::string> list = hub_.list();
    if (!list) {
        std::string empty;
        encodeList(state_.executions, nullptr, 0, &empty);
        list = std::make_shared<const std::string>(std::move(empty));
    }
    hub_.admit(e.peer, {stateWithHistory(), Outgoing{list, true}});
}

void HostLoop::handleRequest(const Event& e) {
    const Request& r = e.request;
    if (replaying_)
        return refuse(e.peer, "the timeline of --play is being replayed (" +
                                  std::to_string(state_.replay->first) + " of " +
                                  std::to_string(state_.replay->second) +
                                  " steps); requests are taken when it ends");
    switch (r.kind) {
        case Request::Kind::set:
            if (r.port == Port::addLevel) regrowLeft_ = 0;
            setPort(r, e.at);
            return;
        case Request::Kind::hook: {
            Step s;
            s.kind = stepKind(r.hook);
            applyOne(s, nullptr);
            return;
        }
        case Request::Kind::run:
            if (r.running && !state_.running) nextExecution_ = Clock::now();
            state_.running = r.running;
            broadcastState();
            return;
        case Request::Kind::step:
            if (state_.running) return refuse(e.peer, "step runs one execution when paused");
            executeOnce();
            return;
        case Request::Kind::rate:
            state_.rate = r.rate;
            broadcastState();
            return;
        case Request::Kind::regrow:
            regrow();
            return;
        case Request::Kind::drawn:
            return;  // the page's session takes it
    }
}

void HostLoop::regrow() {
    // the node's levels, whatever numDiv was set since they grew
    const int32_t levels = node_->levels();
    regrowLeft_ = levels > 0 ? static_cast<uint64_t>(levels) : GrowPlan{}.levels;
    state_.ports.addLevel = regrowLeft_ > 0;
    // the state goes out with the hook
    callHook(Hook::start);
}

void HostLoop::setPort(const Request& r, Clock::time_point at) {
    if (r.port == Port::addLevel || r.port == Port::removeLevel) {
        const bool add = r.port == Port::addLevel;
        const bool on = add ? r.value.addLevel : r.value.removeLevel;
        const bool was = add ? state_.ports.addLevel : state_.ports.removeLevel;
        Press& p = presses_[add ? 0 : 1];
        // a press waits for an execution to see it, however soon it is let go
        if (on && !was) p.unseen = std::min(p.unseen + 1, kMaxUnseenPresses);
        const bool renewal = on && was && r.hold && p.held;
        p.held = on && r.hold;
        if (p.held) p.renewed = at;
        applySet(r, &state_.ports);
        if (renewal) return;  // nothing changed that a page shows
    } else {
        applySet(r, &state_.ports);
    }
    broadcastState();
}

void HostLoop::endLapsedHolds(Clock::time_point now) {
    bool ended = false;
    for (int k = 0; k < 2; ++k) {
        Press& p = presses_[k];
        if (!p.held || now < p.renewed + kHoldLease) continue;
        // its page stopped holding it: blocked, gone, or its release still on the way
        p.held = false;
        (k == 0 ? state_.ports.addLevel : state_.ports.removeLevel) = false;
        ended = true;
    }
    if (ended) broadcastState();
}

void HostLoop::refuse(uint64_t peer, const std::string& why) {
    hub_.sendTo(peer, textMessage(errorMessage(why)));
}

}  // namespace tarvelin::program::live
