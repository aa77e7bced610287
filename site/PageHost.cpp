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
    lineDue_ = false;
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
    why = take(r, Clock::now());
    if (!why.empty()) text(errorMessage(why));
}

double PageHost::tick() {
    if (executionDue(Clock::now())) executeOnce();
    return std::max(0.0,
                    std::chrono::duration<double, std::milli>(nextWake() - Clock::now()).count());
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
    settle();  // a hook changes the list the line hashes
    node_->hook(hook);
    if (hook == Hook::start) started_ = true;
    state_.stopped = hook == Hook::stop;
    if (hook == Hook::stop) state_.running = false;
    history_.append(hookName(hook));
    if (replaying_) return;
    text(hookMessage(hook));
    broadcastState();
}

bool PageHost::executeOnce() {
    settle();
    const Inputs in = executionInputs();
    node_->execute(in);
    const auto t1 = Clock::now();
    const ListView s = node_->snapshot();
    const bool regenerated = !node_->sameEntries();
    const bool changed = executionTaken(node_->executions(), regenerated, t1);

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
    executed();
    // a list is hashed once, not at every execution that leaves it as it is
    lineDue_ = true;
    digestDue_ = regenerated && (replaying_ || changed);
    if (replaying_) settle();
    return true;
}

void PageHost::settle() {
    if (!lineDue_) return;
    lineDue_ = false;
    const ListView s = node_->snapshot();
    if (digestDue_) digest_ = digest(s);
    trace_ += program::traceLine(state_.executions, s.size(), digest_);
    trace_ += '\n';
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
