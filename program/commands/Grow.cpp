#include <tarvelin/core/Printable.h>
#include "cli/Summary.h"
#include "commands/Commands.h"
#include "commands/Exports.h"
#include "commands/Frames.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

namespace tarvelin::program {

namespace {

// What grow writes: the outputs named, or its tree's picture when none is, so
// that running one example after another does not replace the first's picture.
Exports written(const Exports& asked) {
    Exports x = asked;
    const std::vector<NamedOutput> named = exportOutputs(x);
    if (std::all_of(named.begin(), named.end(),
                    [](const NamedOutput& n) { return n.path.empty(); }))
        x.png = GrowOptions::kDefaultPicture;
    return x;
}

}  // namespace

int growCommand(const GrowOptions& o) {
    const Exports x = written(o.exports);
    checkOutputs(exportOutputs(x), "");

    TimeSpent spent;
    const Stopwatch whole;
    const FramedRun framed = runWithFrames(
        x,
        [&](const EachExecution& each, EngineKind engine, Pass) {
            return runGrow(o.plan, each, engine);
        },
        o.engine, 0, stdout, &spent);
    const RunResult& r = framed.run;
    const double seconds = whole.seconds();

    writeExports(x, r.last, stdout, &spent);
    std::fputs(summaryText("grow", r, grownLevels(r, o.plan.levels), seconds).c_str(), stdout);
    // the outputs are the last list's, so the run still succeeds
    if (!r.settled)
        std::fprintf(stderr,
                     "tarvelin: not settled: --max-executions %" PRIu64
                     " stopped the run before two executions in a row published the same list;"
                     " give a larger --max-executions to run longer\n",
                     o.plan.maxExecutions);
    if (framed.framesWritten)
        std::fprintf(stdout, "wrote %s in %s\n", counted(r.executions, "frame", "frames").c_str(),
                     printable(x.frames).c_str());
    std::fputs(timeSpentText(spent).c_str(), stdout);
    return 0;
}

}  // namespace tarvelin::program
