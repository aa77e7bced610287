// The rules a live host keeps between its pages and its node, with no thread,
// server or page of its own: HostLoop (the server's) and the site's PageHost
// (the page's worker) are both one. What HostLoop.h says of requests, presses,
// holds, regrow and the beat is kept here.
//
// - take() is a page's request: a set changes the ports (a press waits for an
//   execution to see it, a hold is renewed or ended, a set of addLevel ends a
//   regrow), a hook is a timeline step, run and rate change the beat, step
//   executes once when paused, regrow starts the node and holds addLevel for
//   its levels. It returns why it refused the request, or nothing.
// - executionDue() ends lapsed holds and says whether the beat's execution is
//   due, moving the beat on; nextWake() is when the next one is (or a hold's
//   lease ends).
// - An execution takes its ports from executionInputs(), tells
//   executionTaken() once the node took them (the presses it saw, the count,
//   a stop it ends, a regenerated list published unless replaying, the rate
//   of the last second), and executed() at its end (a regrow's count).
// - The host says what the rules change through the calls it overrides:
//   broadcastState() for the state every page shows, publishList() for the
//   list (false when its values are those sent), callHook(), executeOnce()
//   and applyRequestedStep() for the node.
#pragma once

#include "Protocol.h"

#include <tarvelin/timeline/Step.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>

namespace tarvelin::program::live {

class Beat {
public:
    using Clock = std::chrono::steady_clock;

    virtual ~Beat() = default;

protected:
    static constexpr auto kHoldLease = std::chrono::milliseconds(kHoldLeaseMs);

    // A Boolean port's presses: those no execution has seen yet, and its hold.
    struct Press {
        unsigned unseen = 0;
        bool held = false;
        Clock::time_point renewed{};
    };

    // A request made at `at`; the reason it is refused, or empty.
    std::string take(const Request& r, Clock::time_point at);
    bool executionDue(Clock::time_point now);
    Clock::time_point nextWake() const;
    Inputs executionInputs();
    // An execution the node took at t1 with `executions` in all; whether the
    // pages' list changed.
    bool executionTaken(uint64_t executions, bool regenerated, Clock::time_point t1);
    void executed();
    void regrow();
    void setPort(const Request& r, Clock::time_point at);
    void endLapsedHolds(Clock::time_point now);

    virtual void broadcastState() = 0;
    virtual bool publishList() = 0;
    virtual void callHook(Hook hook) = 0;
    virtual bool executeOnce() = 0;
    // a hook a page asked for, as the timeline's step
    virtual void applyRequestedStep(const Step& step) = 0;
    virtual int32_t nodeLevels() const = 0;

    LoopState state_;
    Press presses_[2];         // addLevel, removeLevel
    uint64_t regrowLeft_ = 0;  // executions that regrow still holds addLevel for
    Clock::time_point nextExecution_;
    bool replaying_ = false;
    bool listStale_ = false;                // a regeneration not yet compared with the list sent
    uint64_t listExecution_ = 0;            // the execution that published the node's list
    std::deque<Clock::time_point> recent_;  // executions of the last second
};

}  // namespace tarvelin::program::live
