// Benchmarks of `play --trace` against `play`: a settled session of 12 and
// 13 levels (6 for the smoke run) with delay 3, whose growth values keep
// stepping, so that the node regenerates the same tree at every execution;
// each execution's list read as play reads it, with and without its trace
// line, in either engine.
#include "engine/Engine.h"
#include "export/ListDigests.h"
#include "export/Trace.h"

#include <tarvelin/core/tarvelinPlugIn.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

namespace tarvelin::bench {
namespace {

using program::Engine;
using program::EngineKind;
using tarvelin::Inputs;

Inputs session(bool addLevel) {
    Inputs in;
    in.addLevel = addLevel;
    in.removeLevel = false;
    in.aperture = 0.5;
    in.delay = 3;
    in.numDiv = tarvelinPlugIn::kMaxDivisions;
    return in;
}

// range(0): levels; range(1): 1 with the trace; range(2): 0 the plug-in
// engine (play's default), 1 the core engine
void play_settled(benchmark::State& state) {
    const int levels = static_cast<int>(state.range(0));
    const bool tracing = state.range(1) != 0;
    const EngineKind kind = state.range(2) == 0 ? EngineKind::plugin : EngineKind::core;
    const std::unique_ptr<Engine> node = program::makeEngine(kind);
    if (!node->start()) {
        state.SkipWithError("startExecution: returned NO");
        return;
    }
    for (int k = 0; k < levels; ++k) node->execute(session(true));
    // growth eased to where each execution regenerates the tree it had
    for (int k = 0; k < 60; ++k) node->execute(session(false));
    std::FILE* trace = std::tmpfile();
    if (trace == nullptr) {
        state.SkipWithError("no temporary file");
        return;
    }
    program::ListDigests digests;
    uint64_t n = 0, regenerated = 0;
    for (auto _ : state) {
        if (!node->execute(session(false))) {
            state.SkipWithError(node->error().c_str());
            break;
        }
        const ListView s = node->snapshot();
        regenerated += !node->sameEntries();
        if (tracing) {
            const std::string line =
                program::traceLine(++n, s.size(), digests.of(s, node->sameEntries())) + "\n";
            std::fwrite(line.data(), 1, line.size(), trace);
        }
        benchmark::DoNotOptimize(s.data());
    }
    std::fclose(trace);
    state.counters["entries"] = static_cast<double>(node->snapshot().size());
    state.counters["regenerated"] =
        benchmark::Counter(static_cast<double>(regenerated), benchmark::Counter::kAvgIterations);
}
BENCHMARK(play_settled)
    ->ArgNames({"levels", "trace", "core"})
    ->ArgsProduct({{6, 12, 13}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace tarvelin::bench
