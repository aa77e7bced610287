// The live host loop: one node, driven on the calling thread exactly as
// `play` drives it (start before the first execution, all five inputs set
// before every execution, one hook at a time), at the rate set while
// running, none while paused, one per step; and the pages fed through the Hub.
//
// - Requests take effect between executions; a port set takes effect at the
//   next one. The stop hook pauses the run; what follows it (hooks, steps,
//   running again) is taken as play takes it. A Boolean's press reaches at
//   least one execution, and a hold ends when its page stops holding it
//   (Protocol.h's "hold"), at the first execution after its lease, however
//   late the page's release comes.
// - After each execution every page gets the list when its values changed
//   (not at a regeneration that gives the same values), then an "executed"
//   message; a page that joins gets the state with the history so far, then
//   the latest list.
// - play replays a checked timeline while serving: pages may join and watch
//   it (Protocol.h's "replay"), their requests are refused until it ends, and
//   a stop of the Hub ends it between two steps. It leaves the node paused.
// - The ports start as `inputs` gives them (grow's defaults unless told).
// - A regrow calls start, then holds addLevel true for as many executions as
//   the node had levels (a full tree's when it had none); a page's set of
//   addLevel ends it early.
// - The history is the session as a timeline, beginning with start (its last
//   History::kLimitBytes, shared by every page's state message); with a
//   trace, every execution's trace line (as `play --trace` writes it) goes to
//   the TraceWriter (TraceWriter.h: standard output at once, a file at most
//   once a second and at the end, a device or FIFO once at the end; a failed
//   write while serving is said and tried again, and the session goes on).
// - Requests are taken one by one, and none once the Hub is stopping.
// - run returns when the Hub is stopped, after the stop hook (unless the node
//   was its last call already). finish then writes the whole trace, as `play`
//   does: an empty file when nothing executed. Hooks and executions are taken
//   in any order after the first start, as play takes them.
#pragma once

#include "Beat.h"
#include "History.h"
#include "Hub.h"
#include "Protocol.h"
#include "TraceWriter.h"
#include "engine/Engine.h"
#include "export/Trace.h"

#include <chrono>
#include <deque>
#include <memory>
#include <string>

namespace tarvelin {
class Timeline;  // tarvelin/timeline/Timeline.h
}  // namespace tarvelin

namespace tarvelin::program::live {

struct LoopOptions {
    double rate = 30;
    std::string trace;  // a file, "-" for standard output, or none
    EngineKind engine = EngineKind::plugin;
    Inputs inputs = kDefaultInputs;  // the ports at start
};

// The pages' requests and the beat follow Beat.h's rules.
class HostLoop : private Beat {
public:
    using Beat::Clock;

    HostLoop(Hub& hub, const LoopOptions& options);

    // Replays a checked timeline (see above); false when the node misbehaved.
    bool play(const Timeline& steps, std::string* error);
    // Serves the pages until the Hub stops.
    void run();
    // The last trace write; false when it failed. A FIFO's waits for its reader.
    bool finish(std::string* error);

private:
    // the beat, the hooks and the executions (HostLoop.cpp)
    Clock::time_point wakeAt() const;
    // One step through the timeline player (Player.h); false with *error
    // (when given) after a failed execution.
    bool applyOne(const Step& step, std::string* error);
    void startIfNeeded();
    void callHook(Hook hook) override;
    bool executeOnce() override;
    void applyRequestedStep(const Step& step) override { applyOne(step, nullptr); }
    int32_t nodeLevels() const override { return node_->levels(); }
    // the replay (Replay.cpp)
    void showReplay();
    // the pages' requests and joins (Requests.cpp)
    void handle(const Event& e);
    void handleRequest(const Event& e);
    void refuse(uint64_t peer, const std::string& why);
    // what every page is sent (Publishing.cpp)
    bool publishList() override;
    void broadcastExecuted();
    void broadcastState() override;
    Outgoing stateWithHistory() const;

    Hub& hub_;
    LoopOptions options_;
    std::unique_ptr<Engine> node_;
    bool started_ = false;
    History history_;
    Executed last_;  // the last execution, for the readouts
    TraceWriter trace_;
    uint64_t digest_ = kFnvOffsetBasis;         // of the last list published (none: empty)
    std::shared_ptr<const std::string> shown_;  // the last list sent
    std::string scratch_;                       // a list encoded to compare with it
};

}  // namespace tarvelin::program::live
