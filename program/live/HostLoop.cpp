// The live host loop, see HostLoop.h.
#include "HostLoop.h"

#include "output/Output.h"
#include "export/Trace.h"
#include "timeline/Player.h"
#include "cli/Summary.h"

#include <algorithm>
#include <cstdio>

namespace tarvelin::program::live {
namespace {

// how often the pages are shown a replay's progress and its latest list
constexpr auto kReplayShowPeriod = std::chrono::milliseconds(100);
constexpr auto kHoldLease = std::chrono::milliseconds(kHoldLeaseMs);

Outgoing text(std::string s) { return Outgoing{std::make_shared<const std::string>(std::move(s)), false}; }

}  // namespace

HostLoop::HostLoop(Hub& hub, const LoopOptions& options)
    : hub_(hub), options_(options), node_(makeEngine(options.engine)) {
    state_.rate = options.rate;
    state_.ports = state_.start = options.inputs;
    state_.engine = engineName(options.engine);
    traceInPlace_ = !options.trace.empty() && options.trace != "-" && writtenInPlace(options.trace);
    state_.running = true;
    lastFlush_ = Clock::now();
    nextExecution_ = lastFlush_;
}

bool HostLoop::play(const Timeline& steps, std::string* error) {
    replaying_ = true;
    state_.running = false;
    state_.replay.emplace(0, steps.size());
    bool ok = true;
    auto nextShow = Clock::now();
    std::vector<Event> events;
    for (const Step& s : steps) {
        if (!applyOne(s, error)) {
            ok = false;
            break;
        }
        ++state_.replay->first;
        const auto now = Clock::now();
        if (now < nextShow) continue;
        nextShow = now + kReplayShowPeriod;
        if (!hub_.wait(now, &events)) break;  // stopped: run ends the session
        for (const Event& e : events) {
            handle(e);
            hub_.handled(e);
        }
        showReplay();
        if (traceDirty_ && now >= nextFlush()) flushTraceWhileServing();
    }
    replaying_ = false;
    state_.replay.reset();
    // every page is given the whole session again, and the list it ended with
    hub_.broadcast(stateWithHistory());
    if (listStale_) publishList();
    return ok;
}

void HostLoop::showReplay() {
    if (listStale_) publishList();
    broadcastState();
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

void HostLoop::run() {
    startIfNeeded();
    std::vector<Event> events;
    while (hub_.wait(nextWake(), &events)) {
        for (const Event& e : events) {
            // a signal ends the server between two requests, not after a whole batch
            if (hub_.stopping()) break;
            handle(e);
            hub_.handled(e);
        }
        const auto now = Clock::now();
        endLapsedHolds(now);
        if (state_.running && now >= nextExecution_) {
            // a late execution moves the beat instead of running to catch up
            const auto period = std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(1.0 / state_.rate));
            nextExecution_ += period;
            if (nextExecution_ < now) nextExecution_ = now + period;
            executeOnce();
        }
        if (traceDirty_ && Clock::now() >= nextFlush()) flushTraceWhileServing();
    }
    if (started_ && !state_.stopped) callHook(Hook::stop);
}

bool HostLoop::finish(std::string* error) {
    // written even when nothing executed: an empty trace, as play writes it
    traceDirty_ = true;
    return flushTrace(error);
}

void HostLoop::flushTraceWhileServing() {
    std::string why;
    if (flushTrace(&why)) {
        if (traceFailing_) std::fprintf(stderr, "tarvelin: %s written again\n", options_.trace.c_str());
        traceFailing_ = false;
        return;
    }
    // the lines stay, for the next try and the last write
    traceDirty_ = true;
    if (!traceFailing_)
        std::fprintf(stderr, "tarvelin: warning: %s; trying again every second\n", why.c_str());
    traceFailing_ = true;
}

HostLoop::Clock::time_point HostLoop::nextWake() const {
    auto at = Clock::now() + std::chrono::hours(1);
    if (state_.running) at = nextExecution_;
    if (traceDirty_) at = std::min(at, nextFlush());
    for (const Press& p : presses_)
        if (p.held) at = std::min(at, p.renewed + kHoldLease);
    return at;
}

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
    const std::optional<uint64_t> shown =
        levelsShown(node_->snapshot().size() / 2, state_.ports.numDiv);
    regrowLeft_ = shown.value_or(GrowPlan{}.levels);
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
    hub_.sendTo(peer, text(errorMessage(why)));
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
    hub_.broadcast(text(hookMessage(hook)));
    broadcastState();
}

bool HostLoop::executeOnce() {
    endLapsedHolds(Clock::now());
    Inputs in = state_.ports;
    in.addLevel = in.addLevel || presses_[0].unseen > 0;
    in.removeLevel = in.removeLevel || presses_[1].unseen > 0;
    const bool ok = node_->execute(in);
    const auto t1 = Clock::now();
    if (!ok) {
        // the node misbehaved: say so and stop running it
        state_.running = false;
        hub_.broadcast(text(errorMessage("execution " + std::to_string(node_->executions()) +
                                         ": " + node_->error())));
        broadcastState();
        return false;
    }
    for (Press& p : presses_)
        if (p.unseen > 0) --p.unseen;  // this execution saw it
    state_.executions = node_->executions();
    if (state_.stopped) {
        // an execution after stop is taken as the node takes it; the stop hook
        // is then called again when the server ends
        state_.stopped = false;
        if (!replaying_) broadcastState();
    }
    const Snapshot& s = node_->snapshot();
    const bool regenerated = !node_->sameEntries();
    if (regenerated) {
        listStale_ = true;
        listExecution_ = state_.executions;
    }
    // while replaying, the pages are shown the list a few times a second
    const bool changed = !replaying_ && listStale_ && publishList();
    recent_.push_back(t1);
    while (!recent_.empty() && t1 - recent_.front() > std::chrono::seconds(1)) recent_.pop_front();

    const Engine::Times times = node_->lastTimes();
    last_.n = state_.executions;
    last_.inputs = in;
    last_.entries = s.size();
    last_.regenerated = regenerated;
    last_.changed = changed;
    last_.levels = s.empty() ? std::nullopt : levelsShown(s.size() / 2, in.numDiv);
    last_.nodeMs = times.node * 1e3;
    if (options_.engine == EngineKind::plugin) last_.hostMs = (times.hostForm + times.reading) * 1e3;
    last_.rate = static_cast<double>(recent_.size());
    if (!replaying_ && hub_.pages() > 0) broadcastExecuted();
    history_.append(timelineLine(in));
    if (regrowLeft_ > 0 && --regrowLeft_ == 0) {
        state_.ports.addLevel = false;
        broadcastState();
    }
    if (!options_.trace.empty()) {
        // the very same entries hash the same, and so do entries with the very
        // bits of the list last sent (the digest's since it was sent): a list
        // is hashed once, not at every execution that leaves it as it is
        if (regenerated && (replaying_ || changed)) digest_ = digest(s);
        traceLine(tarvelin::program::traceLine(state_.executions, s.size(), digest_));
    }
    return true;
}

// Sends the node's list to every page when its values differ from the last
// one sent; true when they did. (The trace's digest counts on that answer.)
bool HostLoop::publishList() {
    listStale_ = false;
    const Snapshot& s = node_->snapshot();
    if (!encodeList(listExecution_, s.data(), s.size(), &scratch_)) return true;  // never sent, never the same
    if (shown_ && sameListValues(*shown_, scratch_)) return false;  // scratch_ kept for the next
    // made once, shared by every page until the last of them has sent it
    auto message = std::make_shared<const std::string>(std::move(scratch_));
    scratch_ = std::string();
    shown_ = message;
    hub_.setList(message);
    hub_.broadcast(Outgoing{std::move(message), true});
    return true;
}

// (made only when some page is there to read it, and not while replaying)
void HostLoop::broadcastExecuted() { hub_.broadcast(text(executedMessage(last_))); }

void HostLoop::broadcastState() { hub_.broadcast(text(stateMessage(state_, nullptr))); }

// The state with the history: its chunks shared, not copied for each page.
Outgoing HostLoop::stateWithHistory() const {
    static const auto tail = std::make_shared<const std::string>(kStateTail);
    Outgoing m = text(stateHead(state_, history_.dropped(), last_.n > 0 ? &last_ : nullptr));
    m.more = history_.parts();
    m.more.push_back(tail);
    return m;
}

void HostLoop::traceLine(const std::string& line) {
    if (options_.trace.empty()) return;
    if (options_.trace == "-") {
        std::fprintf(stdout, "%s\n", line.c_str());
        std::fflush(stdout);
        return;
    }
    trace_ += line;
    trace_ += '\n';
    traceDirty_ = true;
}

bool HostLoop::flushTrace(std::string* error) {
    lastFlush_ = Clock::now();
    if (options_.trace.empty() || options_.trace == "-" || !traceDirty_) return true;
    traceDirty_ = false;
    const bool ok = writeWhole(
        options_.trace,
        [&](std::FILE* out) { return std::fwrite(trace_.data(), 1, trace_.size(), out) == trace_.size(); },
        error);
    lastWrite_ = Clock::now() - lastFlush_;
    return ok;
}

HostLoop::Clock::time_point HostLoop::nextFlush() const {
    // a device or FIFO is written once, at the end: written again it would
    // get the lines again
    if (traceInPlace_) return Clock::time_point::max();
    // at most once a second, and never more than a fiftieth of the loop's time
    return lastFlush_ + std::max<Clock::duration>(std::chrono::seconds(1), 50 * lastWrite_);
}

}  // namespace tarvelin::program::live
