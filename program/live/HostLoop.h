// The live host loop: one node, driven on the calling thread exactly as
// `play` drives it (start before the first execution, all five inputs set
// before every execution, one hook at a time), at the rate set while
// running, none while paused, one per step; and the pages fed through the Hub.
//
// - Requests take effect between executions; a port set takes effect at the
//   next one. The stop hook pauses the run; what follows it (hooks, steps,
//   running again) is taken as play takes it.
// - After each execution every page gets the list when the node published
//   new entries, then an "executed" message; a page that joins gets the state
//   with the history so far, then the latest list.
// - The ports start as `inputs` gives them (grow's defaults unless told).
// - A regrow calls start, then holds addLevel true for as many executions as
//   the tree showed levels; a page's set of addLevel ends it early.
// - The history is the session as a timeline, beginning with start; with a
//   trace, every execution's trace line (as `play --trace` writes it) goes
//   there: on standard output at once; a file is rewritten whole through the
//   program's output writer at most once a second (less often when writing it
//   takes longer than a fiftieth of that) and at the end; a device or FIFO
//   gets the whole trace once, at the end. A write that fails while serving
//   (a full disk, no file descriptor left) is said on standard error and
//   tried again a second later; the session goes on.
// - Requests are taken one by one, and none once the Hub is stopping.
// - run returns when the Hub is stopped, after the stop hook (unless the node
//   was its last call already). finish then writes the whole trace, as `play`
//   does: an empty file when nothing executed. Hooks and executions are taken
//   in any order after the first start, as play takes them.
#pragma once

#include "engine/Engine.h"
#include "Hub.h"
#include "Protocol.h"
#include "engine/Run.h"
#include "export/Trace.h"
#include "timeline/Timeline.h"

#include <chrono>
#include <deque>
#include <memory>
#include <string>

namespace tarvelin::program::live {

struct LoopOptions {
    double rate = 30;
    std::string trace;  // a file, "-" for standard output, or none
    EngineKind engine = EngineKind::plugin;
    Inputs inputs = kDefaultInputs;  // the ports at start
};

class HostLoop {
public:
    using Clock = std::chrono::steady_clock;

    HostLoop(Hub& hub, const LoopOptions& options);

    // Plays a checked timeline before any page joins, and leaves the node paused.
    bool play(const Timeline& steps, std::string* error);
    // Serves the pages until the Hub stops.
    void run();
    // The last trace write; false when it failed. A FIFO's waits for its reader.
    bool finish(std::string* error);

private:
    void handle(const Event& e);
    void handleRequest(uint64_t peer, const Request& r);
    // One step through the timeline player (Player.h); false with *error
    // (when given) after a failed execution.
    bool applyOne(const Step& step, std::string* error);
    void callHook(Hook hook);
    bool executeOnce();
    void startIfNeeded();
    void broadcastState();
    void regrow();
    void broadcastExecuted();
    void refuse(uint64_t peer, const std::string& why);
    void traceLine(const std::string& line);
    bool flushTrace(std::string* error);
    void flushTraceWhileServing();
    Clock::time_point nextWake() const;
    Clock::time_point nextFlush() const;

    Hub& hub_;
    LoopOptions options_;
    std::unique_ptr<Engine> node_;
    LoopState state_;
    bool started_ = false;
    std::string history_;
    Executed last_;               // the last execution, for the readouts
    uint64_t regrowLeft_ = 0;     // executions that regrow still holds addLevel for
    std::string trace_;
    uint64_t digest_ = kFnvOffsetBasis;  // of the last list published (none: empty)
    bool traceDirty_ = false;
    bool traceInPlace_ = false;  // a device, FIFO or socket
    bool traceFailing_ = false;  // the last write while serving failed (said once)
    Clock::time_point lastFlush_;
    Clock::duration lastWrite_{};  // how long the last trace write took
    Clock::time_point nextExecution_;
    std::deque<Clock::time_point> recent_;  // executions of the last second
};

}  // namespace tarvelin::program::live
