// The two ways the program drives a node: growing a tree until it settles,
// and playing a timeline. Each run makes a fresh node in the engine it is
// given (Engine.h), so two runs with the same plan publish the same snapshots,
// whichever engines they use.
//
// - runGrow starts the node, executes with add-level true `levels` times,
//   then with add-level false until an execution publishes the same entries
//   or the same values (bit for bit) as the one before, or until
//   `maxExecutions` executions in all.
// - runTimeline applies every line in order through the timeline player
//   (Player.h): the node is started before the first line unless that line is
//   a start; an execution after stop runs as the host runs it, with no new
//   start.
// - `each` sees every execution's snapshot, and whether it is the very list
//   of the execution before (Engine::sameEntries: nothing new, a digest of it
//   is the one before); returning false ends the run with the error it set.
#pragma once

#include <tarvelin/core/Snapshot.h>
#include <tarvelin/timeline/Step.h>
#include "engine/Engine.h"

#include <tarvelin/core/tarvelinPlugIn.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarvelin {
class Timeline;  // tarvelin/timeline/Timeline.h
}  // namespace tarvelin

namespace tarvelin::program {

struct GrowPlan {
    uint64_t levels = tarvelinPlugIn::kLevelCount;  // a full tree
    Inputs inputs = kDefaultInputs;                 // addLevel is set by the run
    uint64_t maxExecutions = 1000;
};

struct RunResult {
    Snapshot last;            // what the last execution published
    uint64_t executions = 0;  // executions run
    bool settled = false;     // runGrow: stopped because nothing changed
    // the levels the last execution's list shows (levelsShown: the node's own)
    std::optional<uint64_t> levels;
    std::string error;  // set when the run failed
    TimeSpent spent;    // the executions' times, summed
};

using EachExecution =
    std::function<bool(uint64_t n, ListView s, bool sameEntries, std::string* error)>;

RunResult runGrow(const GrowPlan& plan, const EachExecution& each,
                  EngineKind engine = EngineKind::plugin);
RunResult runTimeline(const Timeline& steps, const EachExecution& each,
                      EngineKind engine = EngineKind::plugin);

}  // namespace tarvelin::program
