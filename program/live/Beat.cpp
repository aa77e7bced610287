// The rules a live host keeps between its pages and its node, see Beat.h.
#include "Beat.h"

#include <tarvelin/core/tarvelinPlugIn.h>

#include <algorithm>

namespace tarvelin::program::live {

std::string Beat::take(const Request& r, Clock::time_point at) {
    switch (r.kind) {
        case Request::Kind::set:
            if (r.port == Port::addLevel) regrowLeft_ = 0;
            setPort(r, at);
            break;
        case Request::Kind::hook: {
            Step s;
            s.kind = stepKind(r.hook);
            applyRequestedStep(s);
            break;
        }
        case Request::Kind::run:
            if (r.running && !state_.running) nextExecution_ = Clock::now();
            state_.running = r.running;
            broadcastState();
            break;
        case Request::Kind::step:
            if (state_.running) return "step runs one execution when paused";
            executeOnce();
            break;
        case Request::Kind::rate:
            state_.rate = r.rate;
            broadcastState();
            break;
        case Request::Kind::regrow:
            regrow();
            break;
        case Request::Kind::drawn:
            break;  // the page's session takes it
    }
    return {};
}

bool Beat::executionDue(Clock::time_point now) {
    endLapsedHolds(now);
    if (!state_.running || now < nextExecution_) return false;
    // a late execution moves the beat instead of running to catch up
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / state_.rate));
    nextExecution_ += period;
    if (nextExecution_ < now) nextExecution_ = now + period;
    return true;
}

Beat::Clock::time_point Beat::nextWake() const {
    auto at = Clock::now() + std::chrono::hours(1);
    if (state_.running) at = nextExecution_;
    for (const Press& p : presses_)
        if (p.held) at = std::min(at, p.renewed + kHoldLease);
    return at;
}

Inputs Beat::executionInputs() {
    endLapsedHolds(Clock::now());
    Inputs in = state_.ports;
    in.addLevel = in.addLevel || presses_[0].unseen > 0;
    in.removeLevel = in.removeLevel || presses_[1].unseen > 0;
    return in;
}

bool Beat::executionTaken(uint64_t executions, bool regenerated, Clock::time_point t1) {
    for (Press& p : presses_)
        if (p.unseen > 0) --p.unseen;  // this execution saw it
    state_.executions = executions;
    if (state_.stopped) {
        // an execution after stop is taken as the node takes it
        state_.stopped = false;
        if (!replaying_) broadcastState();
    }
    if (regenerated) {
        listStale_ = true;
        listExecution_ = executions;
    }
    // while replaying, the host shows the list itself (HostLoop: a few times a second)
    const bool changed = !replaying_ && listStale_ && publishList();
    recent_.push_back(t1);
    while (!recent_.empty() && t1 - recent_.front() > std::chrono::seconds(1)) recent_.pop_front();
    return changed;
}

void Beat::executed() {
    if (regrowLeft_ > 0 && --regrowLeft_ == 0) {
        state_.ports.addLevel = false;
        broadcastState();
    }
}

void Beat::regrow() {
    // the node's levels, whatever numDiv was set since they grew
    const int32_t levels = nodeLevels();
    regrowLeft_ = levels > 0 ? static_cast<uint64_t>(levels) : tarvelinPlugIn::kLevelCount;
    state_.ports.addLevel = regrowLeft_ > 0;
    // the state goes out with the hook
    callHook(Hook::start);
}

void Beat::setPort(const Request& r, Clock::time_point at) {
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

void Beat::endLapsedHolds(Clock::time_point now) {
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

}  // namespace tarvelin::program::live
