// The live host loop: its beat, the hooks and the executions, see HostLoop.h.
#include "HostLoop.h"

#include <tarvelin/core/PublishedList.h>
#include <tarvelin/timeline/Player.h>
#include "export/Trace.h"

#include <algorithm>

namespace tarvelin::program::live {

HostLoop::HostLoop(Hub& hub, const LoopOptions& options)
    : hub_(hub), options_(options), node_(makeEngine(options.engine)), trace_(options.trace) {
    state_.rate = options.rate;
    state_.ports = state_.start = options.inputs;
    state_.engine = engineName(options.engine);
    state_.running = true;
    nextExecution_ = Clock::now();
}

void HostLoop::run() {
    startIfNeeded();
    std::vector<Event> events;
    while (hub_.wait(wakeAt(), &events)) {
        for (const Event& e : events) {
            // a signal ends the server between two requests, not after a whole batch
            if (hub_.stopping()) break;
            handle(e);
            hub_.handled(e);
        }
        if (executionDue(Clock::now())) executeOnce();
        if (trace_.due() && Clock::now() >= trace_.nextWrite()) trace_.writeWhileServing();
    }
    if (started_ && !state_.stopped) callHook(Hook::stop);
}

HostLoop::Clock::time_point HostLoop::wakeAt() const {
    auto at = nextWake();
    if (trace_.due()) at = std::min(at, trace_.nextWrite());
    return at;
}

bool HostLoop::applyOne(const Step& step, std::string* error) {
    return applyStep(
        step, &started_,
        [&](Hook hook, bool) {
            callHook(hook);
            return true;
        },
        [&](const Inputs& in) {
            state_.ports = in;
            if (executeOnce()) return true;
            if (error != nullptr)
                *error = "line " + std::to_string(step.line) + ": " + node_->error();
            return false;
        });
}

void HostLoop::startIfNeeded() {
    if (!started_) callHook(Hook::start);
}

void HostLoop::callHook(Hook hook) {
    switch (hook) {
        case Hook::start:
            node_->start();
            started_ = true;
            state_.stopped = false;
            break;
        case Hook::enable:
            node_->enable();
            state_.stopped = false;
            break;
        case Hook::disable:
            node_->disable();
            state_.stopped = false;
            break;
        case Hook::stop:
            node_->stop();
            state_.stopped = true;
            state_.running = false;
            break;
    }
    history_.append(hookName(hook));
    if (replaying_) return;
    hub_.broadcast(textMessage(hookMessage(hook)));
    broadcastState();
}

bool HostLoop::executeOnce() {
    const Inputs in = executionInputs();
    const bool ok = node_->execute(in);
    const auto t1 = Clock::now();
    if (!ok) {
        // the node misbehaved: say so and stop running it
        state_.running = false;
        hub_.broadcast(textMessage(errorMessage("execution " + std::to_string(node_->executions()) +
                                                ": " + node_->error())));
        broadcastState();
        return false;
    }
    // an execution after stop: the stop hook is called again when the server ends
    const ListView s = node_->snapshot();
    const bool regenerated = !node_->sameEntries();
    const bool changed = executionTaken(node_->executions(), regenerated, t1);

    const TimeSpent times = node_->lastTimes();
    last_.n = state_.executions;
    last_.inputs = in;
    last_.entries = s.size();
    last_.regenerated = regenerated;
    last_.changed = changed;
    last_.levels = levelsShown(node_->levels(), s.size());
    last_.nodeMs = times.node * 1e3;
    if (options_.engine == EngineKind::plugin)
        last_.hostMs = (times.hostForm + times.reading) * 1e3;
    last_.rate = static_cast<double>(recent_.size());
    if (!replaying_ && hub_.pages() > 0) broadcastExecuted();
    history_.append(timelineLine(in));
    executed();
    if (trace_.wanted()) {
        // the very same entries hash the same, and so do entries with the very
        // bits of the list last sent (the digest's since it was sent): a list
        // is hashed once, not at every execution that leaves it as it is
        if (regenerated && (replaying_ || changed)) digest_ = digest(s);
        trace_.line(traceLine(state_.executions, s.size(), digest_));
    }
    return true;
}

bool HostLoop::finish(std::string* error) { return trace_.finish(error); }

}  // namespace tarvelin::program::live
