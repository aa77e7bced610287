#include "Timeline.h"
#include "Trace.h"
#include "cli/Fail.h"
#include "cli/Summary.h"
#include "commands/Commands.h"
#include "commands/Exports.h"
#include "commands/Frames.h"
#include "commands/OutputChecks.h"

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>

namespace tarvelin::program {

namespace {

// The whole timeline file ('-': standard input), or the end of the program.
std::string readTimelineFile(const std::string& file, const std::string& shown) {
    std::string text;
    if (file == "-") {
        std::ostringstream ss;
        ss << std::cin.rdbuf();
        text = ss.str();
    } else {
        std::FILE* in = std::fopen(file.c_str(), "rb");
        if (in == nullptr) die(kUsage, shown + ": " + std::strerror(errno));
        char buf[1 << 16];
        std::size_t got;
        while ((got = std::fread(buf, 1, sizeof buf, in)) > 0) text.append(buf, got);
        const bool bad = std::ferror(in);
        const int err = errno;
        std::fclose(in);
        if (bad) die(kUsage, shown + ": " + std::strerror(err));
    }
    return text;
}

}  // namespace

int playCommand(const PlayOptions& o) {
    const Exports& x = o.exports;
    const std::string& trace = o.trace;
    const std::string shown = o.timeline == "-" ? "<stdin>" : o.timeline;

    // the whole file is read and checked before the node is made
    const ParseResult parsed = parseTimeline(readTimelineFile(o.timeline, shown));
    if (parsed.error)
        die(kUsage,
            shown + ":" + std::to_string(parsed.error->line) + ": " + parsed.error->message);
    checkExports(x);
    checkWritable(trace, false);
    uint64_t total = 0;
    for (const Step& s : parsed.steps) total += s.kind == Step::Kind::execute;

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
                parsed.steps,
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
        std::fprintf(report, "wrote %" PRIu64 " frames in %s\n", r.executions, x.frames.c_str());
    std::fputs(timeSpentText(spent).c_str(), report);
    return 0;
}

}  // namespace tarvelin::program
