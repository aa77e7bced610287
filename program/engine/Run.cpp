// Grow and timeline runs over one engine each, see Run.h.
#include "engine/Run.h"

#include <tarvelin/core/PublishedList.h>
#include <tarvelin/timeline/Player.h>
#include <tarvelin/timeline/Timeline.h>

#include <cstring>

namespace tarvelin::program {
namespace {

// Compares raw bytes, so equal NaNs count as the same value, while +0 and -0 do not. The size test
// comes first because memcmp reads a.size() entries from both lists.
bool sameValues(ListView a, ListView b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(Entry)) == 0);
}

// One execution and its report; false ends the run with r.error set.
bool step(Engine& d, const Inputs& in, const EachExecution& each, RunResult& r) {
    const bool done = d.execute(in);
    // Added before the result is tested, so a failing execution's time is counted too;
    // r.executions and r.levels then keep the values of the last good one.
    r.spent += d.lastTimes();
    if (!done) {
        r.error = "execution " + std::to_string(d.executions()) + ": " + d.error();
        return false;
    }
    r.executions = d.executions();
    r.levels = levelsShown(d.levels(), d.snapshot().size());
    // An empty `each` lets the run go on.
    return !each || each(r.executions, d.snapshot(), d.sameEntries(), &r.error);
}

}  // namespace

RunResult runGrow(const GrowPlan& plan, const EachExecution& each, EngineKind engine) {
    RunResult r;
    const std::unique_ptr<Engine> node = makeEngine(engine);
    Engine& d = *node;
    if (!d.start()) {
        r.error = "startExecution: returned NO";
        return r;
    }
    Inputs in = plan.inputs;
    in.addLevel = true;
    // maxExecutions caps both loops: with 18 levels and a cap of 10, this loop stops at 10, the
    // next never runs and settled stays false.
    for (uint64_t k = 0; k < plan.levels && r.executions < plan.maxExecutions; ++k)
        if (!step(d, in, each, r)) return r;
    in.addLevel = false;
    // An owned copy, since the next step changes what d.snapshot() shows.
    Snapshot before = d.snapshot().copy();
    while (r.executions < plan.maxExecutions) {
        if (!step(d, in, each, r)) return r;
        // sameEntries is asked first, as it spares comparing the values.
        if (d.sameEntries() || sameValues(d.snapshot(), before)) {
            r.settled = true;
            break;
        }
        before.assign(d.snapshot().begin(), d.snapshot().end());
    }
    r.last = d.snapshot().copy();
    return r;
}

RunResult runTimeline(const Timeline& steps, const EachExecution& each, EngineKind engine) {
    RunResult r;
    const std::unique_ptr<Engine> node = makeEngine(engine);
    Engine& d = *node;
    // Kept outside the loop because applyStep carries it from one step to the next.
    bool started = false;
    for (const Step& s : steps) {
        const bool ok = applyStep(
            s, &started,
            [&](Hook hook, bool implicit) {
                if (!callHook(d, hook)) {
                    // An implicit start belongs to no line of the timeline, so its message names
                    // none.
                    r.error = (implicit ? "" : "line " + std::to_string(s.line) + ": ") +
                              "startExecution: returned NO";
                    return false;
                }
                return true;
            },
            [&](const Inputs& in) { return step(d, in, each, r); });
        if (!ok) return r;
    }
    r.last = d.snapshot().copy();
    return r;
}

}  // namespace tarvelin::program
