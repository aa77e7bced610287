#include "timeline/Timeline.h"
#include "export/Trace.h"
#include "cli/Fail.h"
#include "cli/Summary.h"
#include "commands/Commands.h"
#include "commands/Exports.h"
#include "commands/Frames.h"
#include "commands/OutputChecks.h"
#include "commands/TimelineFile.h"

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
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
    std::string lines;
    TimeSpent spent;
    const auto t0 = std::chrono::steady_clock::now();
    const RunResult r = runWithFrames(
        x,
        [&](const EachExecution& each, EngineKind engine) {
            lines.clear();
            return runTimeline(
                steps,
                [&](uint64_t n, const Snapshot& s, std::string* error) {
                    if (!trace.empty()) lines += traceLine(n, s) + "\n";
                    return each(n, s, error);
                },
                engine);
        },
        o.engine, total, report, &spent);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

    if (trace == "-") {
        std::fwrite(lines.data(), 1, lines.size(), stdout);
        if (std::fflush(stdout) != 0)
            die(kFailed, std::string("standard output: ") + std::strerror(errno));
    } else if (!trace.empty()) {
        Stopwatch w(&spent.writing);
        writeOrDie(trace, [&](std::FILE* out) {
            return std::fwrite(lines.data(), 1, lines.size(), out) == lines.size();
        });
        std::fprintf(report, "wrote %s\n", trace.c_str());
    }
    writeExports(x, r.last, report, &spent);
    std::fputs(summaryText("play", r,
                           r.last.empty() ? std::nullopt : levelsShown(r.last.size() / 2, r.numDiv),
                           seconds)
                   .c_str(),
               report);
    if (!x.frames.empty())
        std::fprintf(report, "wrote %s in %s\n", counted(r.executions, "frame", "frames").c_str(),
                     x.frames.c_str());
    std::fputs(timeSpentText(spent).c_str(), report);
    return 0;
}

}  // namespace tarvelin::program
