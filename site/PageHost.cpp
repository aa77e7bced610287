// The live host inside the page, see PageHost.h.
#include "PageHost.h"

#include "export/CsvObj.h"

#include <tarvelin/core/PublishedList.h>
#include <tarvelin/digest/Digest.h>
#include <tarvelin/timeline/Parser.h>
#include <tarvelin/timeline/Player.h>
#include <tarvelin/timeline/Timeline.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace tarvelin::site {

using program::live::Port;
using namespace program::live;

PageHost::PageHost(unsigned levels) {
    reset();
    replaying_ = true;
    callHook(Hook::start);
    state_.ports.addLevel = levels > 0;
    for (unsigned k = 0; k < levels; ++k) executeOnce();
    state_.ports.addLevel = false;
    replaying_ = false;
    if (listStale_) publishList();
    outbox_.clear();  // a page that opens is sent the state with the session (join)
}

void PageHost::reset() {
    node_ = std::make_unique<Session>();
    state_ = LoopState{};
    state_.ports = state_.start = kDefaultInputs;
    state_.engine = "core";
    state_.running = true;
    started_ = false;
    for (Press& p : presses_) p = Press{};
    history_ = History{};
    last_ = Executed{};
    regrowLeft_ = 0;
    trace_.clear();
    digest_ = kFnvOffsetBasis;
    listStale_ = false;
    listExecution_ = 0;
    shown_.clear();
    shownYet_ = false;
    recent_.clear();
    nextExecution_ = Clock::now();
}

void PageHost::join() {
    std::string state = stateHead(state_, history_.dropped(), last_.n > 0 ? &last_ : nullptr);
    for (const auto& part : history_.parts()) state += *part;
    state += kStateTail;
    text(std::move(state));
    sendList();
}

void PageHost::sendList() {
    if (shownYet_) {
        outbox_.push_back({shown_, true});
        return;
    }
    std::string empty;
    encodeList(state_.executions, nullptr, 0, &empty);
    outbox_.push_back({std::move(empty), true});
}

PageHost::Message PageHost::takeMessage() {
    Message m = std::move(outbox_.front());
    outbox_.pop_front();
    return m;
}

void PageHost::request(std::string_view message) {
    Request r;
    std::string why;
    if (!parseRequest(message, &r, &why)) return text(errorMessage(why));
    switch (r.kind) {
        case Request::Kind::set:
            if (r.port == Port::addLevel) regrowLeft_ = 0;
            setPort(r, Clock::now());
            return;
        case Request::Kind::hook: {
            Step s;
            s.kind = stepKind(r.hook);
            applyStep(s);
            return;
        }
        case Request::Kind::run:
            if (r.running && !state_.running) nextExecution_ = Clock::now();
            state_.running = r.running;
            broadcastState();
            return;
        case Request::Kind::step:
            if (state_.running) return text(errorMessage("step runs one execution when paused"));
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
            return;  // the worker hands the page one list at a time itself
    }
}

double PageHost::tick() {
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
    auto at = Clock::now() + std::chrono::hours(1);
    if (state_.running) at = nextExecution_;
    for (const Press& p : presses_)
        if (p.held) at = std::min(at, p.renewed + kHoldLease);
    return std::max(0.0, std::chrono::duration<double, std::milli>(at - Clock::now()).count());
}

bool PageHost::play(std::string_view textOfTimeline, std::string* error, std::size_t steps) {
    ParseResult parsed = parseTimeline(textOfTimeline);
    if (parsed.error) {
        *error = std::to_string(parsed.error->line) + ": " + parsed.error->message;
        return false;
    }
    // the node made anew, as opening a file does: its start is the
    // timeline's own, or the one play makes before its first step
    reset();
    replaying_ = true;
    state_.running = false;
    steps_ = parsed.steps.size();
    std::size_t played = 0;
    for (const Step& s : parsed.steps) {
        if (played++ == steps) break;
        applyStep(s);
    }
    // the node goes on from there, started as the server's goes on after --play
    if (!started_) callHook(Hook::start);
    replaying_ = false;
    if (listStale_) publishList();
    // a page told the replay has ended has the whole session, as on joining
    outbox_.clear();
    join();
    return true;
}

void PageHost::applyStep(const Step& step) {
    tarvelin::applyStep(
        step, &started_,
        [&](Hook hook, bool) {
            callHook(hook);
            return true;
        },
        [&](const Inputs& in) {
            state_.ports = in;
            executeOnce();
            return true;
        });
}

void PageHost::callHook(Hook hook) {
    node_->hook(hook);
    if (hook == Hook::start) started_ = true;
    state_.stopped = hook == Hook::stop;
    if (hook == Hook::stop) state_.running = false;
    history_.append(hookName(hook));
    if (replaying_) return;
    text(hookMessage(hook));
    broadcastState();
}

void PageHost::executeOnce() {
    endLapsedHolds(Clock::now());
    Inputs in = state_.ports;
    in.addLevel = in.addLevel || presses_[0].unseen > 0;
    in.removeLevel = in.removeLevel || presses_[1].unseen > 0;
    // every step is played on a started node, so an execution cannot fail
    node_->execute(in);
    const auto t1 = Clock::now();
    for (Press& p : presses_)
        if (p.unseen > 0) --p.unseen;  // this execution saw it
    state_.executions = node_->executions();
    if (state_.stopped) {
        state_.stopped = false;
        if (!replaying_) broadcastState();
    }
    const ListView s = node_->snapshot();
    const bool regenerated = !node_->sameEntries();
    if (regenerated) {
        listStale_ = true;
        listExecution_ = state_.executions;
    }
    const bool changed = !replaying_ && listStale_ && publishList();
    recent_.push_back(t1);
    while (!recent_.empty() && t1 - recent_.front() > std::chrono::seconds(1)) recent_.pop_front();

    last_.n = state_.executions;
    last_.inputs = in;
    last_.entries = s.size();
    last_.regenerated = regenerated;
    last_.changed = changed;
    last_.levels = levelsShown(node_->node().currLevels, s.size());
    last_.nodeMs = node_->lastSeconds().node * 1e3;
    last_.rate = static_cast<double>(recent_.size());
    if (!replaying_) text(executedMessage(last_));
    history_.append(timelineLine(in));
    if (regrowLeft_ > 0 && --regrowLeft_ == 0) {
        state_.ports.addLevel = false;
        broadcastState();
    }
    // a list is hashed once, not at every execution that leaves it as it is
    if (regenerated && (replaying_ || changed)) digest_ = digest(s);
    trace_ += program::traceLine(state_.executions, s.size(), digest_);
    trace_ += '\n';
}

void PageHost::setPort(const Request& r, Clock::time_point at) {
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
        if (renewal) return;
    } else {
        applySet(r, &state_.ports);
    }
    broadcastState();
}

void PageHost::endLapsedHolds(Clock::time_point now) {
    bool ended = false;
    for (int k = 0; k < 2; ++k) {
        Press& p = presses_[k];
        if (!p.held || now < p.renewed + kHoldLease) continue;
        p.held = false;
        (k == 0 ? state_.ports.addLevel : state_.ports.removeLevel) = false;
        ended = true;
    }
    if (ended) broadcastState();
}

void PageHost::regrow() {
    const int32_t levels = node_->node().currLevels;
    regrowLeft_ = levels > 0 ? static_cast<uint64_t>(levels) : tarvelinPlugIn::kLevelCount;
    state_.ports.addLevel = regrowLeft_ > 0;
    callHook(Hook::start);
}

bool PageHost::publishList() {
    listStale_ = false;
    const ListView s = node_->snapshot();
    if (!encodeList(listExecution_, s.data(), s.size(), &scratch_)) return true;
    if (shownYet_ && sameListValues(shown_, scratch_)) return false;
    shown_.swap(scratch_);
    shownYet_ = true;
    if (!replaying_) outbox_.push_back({shown_, true});
    return true;
}

void PageHost::broadcastState() {
    // a state not yet posted is out of date: the newest one takes its place
    std::string state = stateMessage(state_, nullptr);
    if (!outbox_.empty() && outbox_.back().latest) {
        outbox_.back().bytes = std::move(state);
        return;
    }
    outbox_.push_back({std::move(state), false, true});
}

namespace {
// the current list through one of the program's writers, in memory
template <class Write>
bool written(const ListView& s, std::string* out, Write write) {
    char* bytes = nullptr;
    std::size_t size = 0;
    std::FILE* f = open_memstream(&bytes, &size);
    if (f == nullptr) return false;
    const bool ok = write(f, Snapshot(s.data(), s.data() + s.size()));
    const bool closed = std::fclose(f) == 0;
    if (ok && closed) out->assign(bytes, size);
    std::free(bytes);
    return ok && closed;
}
}  // namespace

bool PageHost::csv(std::string* out) const {
    return written(node_->snapshot(), out, program::writeCsv);
}

bool PageHost::obj(std::string* out) const {
    return written(node_->snapshot(), out, program::writeObj);
}

std::vector<float> PageHost::lines() const {
    const ListView s = node_->snapshot();
    std::vector<float> out;
    out.reserve(s.size() / 2 * 6);
    // 3D tools refuse nan and inf coordinates, as the program's writers do
    for (std::size_t k = 0; k + 1 < s.size(); k += 2) {
        if (!finitePoint(s[k]) || !finitePoint(s[k + 1])) continue;
        for (const Entry& e : {s[k], s[k + 1]}) out.insert(out.end(), {e.x, e.y, e.z});
    }
    return out;
}

}  // namespace tarvelin::site
