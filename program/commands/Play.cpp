#include <tarvelin/core/Printable.h>
#include <tarvelin/timeline/Timeline.h>
#include "cli/Fail.h"
#include "cli/Summary.h"
#include "commands/Commands.h"
#include "commands/Exports.h"
#include "commands/Frames.h"
#include "commands/OutputChecks.h"
#include "commands/TimelineFile.h"
#include "export/ListDigests.h"
#include "export/Trace.h"
#include "output/Output.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace tarvelin::program {

int playCommand(const PlayOptions& o) {
    const Exports& x = o.exports;
    const std::string& trace = o.trace;

    // the whole file is read and checked before the node is made
    const Timeline steps = loadTimeline(o.timeline);
    std::vector<NamedOutput> outputs = exportOutputs(x);
    outputs.push_back({"--trace", trace, false});
    checkOutputs(outputs, o.timeline);
    const uint64_t total = steps.executions();

    // with the trace on standard output, the report goes to standard error
    std::FILE* report = trace == "-" ? stderr : stdout;
    // the trace is written as the counted run goes, through the writer's
    // temporary file, so it never stands whole in memory
    OutputFile traceFile;
    bool traceOpen = false;
    TimeSpent spent;
    const Stopwatch whole;
    const FramedRun framed = runWithFrames(
        x,
        [&](const EachExecution& each, EngineKind engine, Pass pass) {
            bool tracing = !trace.empty() && pass == Pass::counted;
            if (tracing) {
                Stopwatch w(&spent.writing);
                std::string why;
                traceOpen =
                    trace == "-" ? traceFile.openStandardOutput(&why) : traceFile.open(trace, &why);
                // the run and the other outputs go on without it
                if (!traceOpen) failLater(why);
                tracing = traceOpen;
            }
            ListDigests digests;
            return runTimeline(
                steps,
                [&](uint64_t n, ListView s, bool same, std::string* error) {
                    if (tracing) {
                        Stopwatch w(&spent.writing);
                        const std::string line = traceLine(n, s.size(), digests.of(s, same)) + "\n";
                        std::fwrite(line.data(), 1, line.size(), traceFile.stream());
                    }
                    return each(n, s, same, error);
                },
                engine);
        },
        o.engine, total, report, &spent);
    const RunResult& r = framed.run;
    const double seconds = whole.seconds();

    if (traceOpen) {
        Stopwatch w(&spent.writing);
        std::string why;
        if (traceFile.commit(true, &why)) {
            if (trace != "-") std::fprintf(report, "wrote %s\n", printable(trace).c_str());
        } else {
            failLater(why);  // the other outputs are still written
        }
    }
    writeExports(x, r.last, report, &spent);
    std::fputs(summaryText("play", r, r.levels, seconds).c_str(), report);
    if (framed.framesWritten)
        std::fprintf(report, "wrote %s in %s\n", counted(r.executions, "frame", "frames").c_str(),
                     printable(x.frames).c_str());
    std::fputs(timeSpentText(spent).c_str(), report);
    return 0;
}

}  // namespace tarvelin::program
