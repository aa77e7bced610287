// The live host inside the page: one node (the library's session) run in the
// browser's worker as `tarvelin live` runs it on its host loop
// (program/live/HostLoop.h), answering the same requests with the same
// messages (program/live/Protocol.h), with no server and no thread: the
// worker calls tick() when the last one said and hands over each request as
// it comes; the messages wait in an outbox for the worker to post, and an
// execution's trace line for settle() after that.
//
// - Requests take effect between executions, as on the server (Beat.h): a press
//   reaches at least one execution, a hold ends kHoldLeaseMs after its last
//   renewal, stop pauses the run, regrow is start then addLevel held for the
//   node's levels, a set of addLevel ends it.
// - join() is a page that opens: the state with the session so far, then
//   the list it shows.
// - play() makes the node anew and replays a checked timeline whole (or its
//   first `steps` steps), as `tarvelin live --play` does, then leaves it
//   paused; steps() is the number of steps of the last timeline played.
// - trace() is the session's trace, the lines `tarvelin play --trace` writes
//   for the session's timeline (the history); csv() and obj() are the current
//   list through the program's own writers.
// - lines() is the current list's segments with finite ends, x, y, z of their
//   two ends each (a lone trailing entry makes none); tubes() their tube mesh
//   (Tubes.h): what the page's GLB holds.
#pragma once

#include "export/Trace.h"
#include "live/Beat.h"
#include "live/History.h"
#include "live/Protocol.h"

#include <tarvelin/session/Session.h>
#include <tarvelin/tubes/Tubes.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarvelin::site {

using program::live::Executed;
using program::live::History;
using program::live::LoopState;
using program::live::Request;

class PageHost : private program::live::Beat {
public:
    using Beat::Clock;

    struct Message {
        std::string bytes;
        bool binary = false;
        bool latest = false;  // a state without history: a newer one replaces it
    };

    // The node started, then grown by `levels` executions with addLevel held
    // and the other ports at their defaults, as the session's first lines: a
    // page opens on a tree.
    explicit PageHost(unsigned levels = 0);

    void join();
    void request(std::string_view text);
    // Ends lapsed holds and runs the execution that is due; the milliseconds
    // until the next call is wanted.
    double tick();
    // The last execution's trace line, its list hashed (the most of an
    // execution's time in the module): left out of the execution so that the
    // worker posts its messages first, then calls this. What needs the line
    // (the next execution, a hook, trace()) makes it first.
    void settle();
    // false with a message ("LINE: reason") when the text is no timeline.
    bool play(std::string_view text, std::string* error, std::size_t steps = SIZE_MAX);
    std::size_t steps() const { return steps_; }

    const std::string& trace() {
        settle();
        return trace_;
    }
    bool csv(std::string* out) const;
    bool obj(std::string* out) const;
    std::vector<float> lines() const;
    TubeMesh tubes(const TubeOptions& options) const {
        return makeTubes(node_->snapshot(), options);
    }

    bool hasMessage() const { return !outbox_.empty(); }
    Message takeMessage();

private:
    void reset();  // a node anew, not started
    void applyStep(const Step& step);
    void callHook(Hook hook) override;
    // every step is played on a started node, so an execution cannot fail
    bool executeOnce() override;
    void applyRequestedStep(const Step& step) override { applyStep(step); }
    int32_t nodeLevels() const override { return node_->node().currLevels; }
    bool publishList() override;
    void text(std::string message) { outbox_.push_back({std::move(message), false}); }
    void broadcastState() override;
    void sendList();

    std::unique_ptr<Session> node_;
    bool started_ = false;
    std::size_t steps_ = 0;
    History history_;
    Executed last_;
    std::string trace_;
    uint64_t digest_ = kFnvOffsetBasis;
    bool lineDue_ = false;    // the last execution's trace line not yet made
    bool digestDue_ = false;  // and its list to be hashed for it
    std::string shown_;       // the last list sent, encoded
    bool shownYet_ = false;
    std::string scratch_;
    std::deque<Message> outbox_;
};

}  // namespace tarvelin::site
