// What an execution of the largest tree costs through libtarvelin's C
// interface and through the session under it and the program's core engine,
// beside the core's own frame step with the same inputs: a tree of 13 levels
// grown with growDelay 3, which regenerates at every execution (its growth
// values stay a rounding below 1). Neither front end copies the list; held
// shows the cost when a view of the last list is kept across the execution
// (the next list is then written into room of its own).
#include <tarvelin/session/Session.h>

#include <tarvelin/c/tarvelin.h>
#include <tarvelin/core/tarvelinPlugIn.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

namespace {

constexpr int kLevels = tarvelin::tarvelinPlugIn::kLevelCount;
constexpr std::size_t kEntries = tarvelin::tarvelinPlugIn::kListCapacity;

tarvelin::FrameInputs inputs(bool addLevel) { return {addLevel, false, 0.5, 3.0, 3}; }

// The core: the five inputs set, one frame step.
void core_execute_largest(benchmark::State& state) {
    auto node = std::make_unique<tarvelin::tarvelinPlugIn>();
    node->resetTree();
    for (int k = 0; k < kLevels; ++k) {
        node->setInputs(inputs(true));
        node->stepFrame(nullptr);
    }
    for (auto _ : state) {
        node->setInputs(inputs(false));
        node->stepFrame(nullptr);
        benchmark::DoNotOptimize(node->outputVertices.data());
        benchmark::ClobberMemory();
    }
    if (!node->regenerated() || node->outputVertices.size() != kEntries)
        state.SkipWithError("the execution did not regenerate the whole tree");
}

// The session, which the program's core engine (`tarvelin play --node core`)
// and the C interface are thin forms of.
void session_execute_largest(benchmark::State& state) {
    tarvelin::Session session;
    session.start();
    for (int k = 0; k < kLevels; ++k) session.execute(inputs(true));
    for (auto _ : state) {
        session.execute(inputs(false));
        benchmark::DoNotOptimize(session.snapshot().data());
        benchmark::ClobberMemory();
    }
    if (!session.regenerated() || session.snapshot().size() != kEntries)
        state.SkipWithError("the execution did not regenerate the whole tree");
}

// tarvelin_node_execute, then tarvelin_node_list (or, held, a hold of the
// list kept until after the next execution, as a numpy view in a loop is).
void cExecute(benchmark::State& state, bool held) {
    tarvelin_node* node = nullptr;
    if (tarvelin_node_make(&node) != TARVELIN_OK) {
        state.SkipWithError(tarvelin_last_error());
        return;
    }
    tarvelin_inputs grow{true, false, 0.5, 3.0, 3}, ease = grow;
    ease.add_level = false;
    tarvelin_node_start(node);
    for (int k = 0; k < kLevels; ++k) tarvelin_node_execute(node, &grow);
    tarvelin_list* kept = nullptr;
    const float* entries = nullptr;
    std::size_t count = 0;
    bool failed = false;
    for (auto _ : state) {
        failed |= tarvelin_node_execute(node, &ease) != TARVELIN_OK;
        if (held) {
            tarvelin_list* next = nullptr;
            failed |= tarvelin_node_hold_list(node, &next) != TARVELIN_OK;
            tarvelin_list_free(kept);
            kept = next;
            failed |= tarvelin_list_entries(kept, &entries, &count) != TARVELIN_OK;
        } else {
            failed |= tarvelin_node_list(node, &entries, &count) != TARVELIN_OK;
        }
        benchmark::DoNotOptimize(entries);
        benchmark::ClobberMemory();
    }
    bool regenerated = false;
    tarvelin_node_regenerated(node, &regenerated);
    tarvelin_list_free(kept);
    tarvelin_node_free(node);
    if (failed || !regenerated || count != kEntries)
        state.SkipWithError("the execution failed or did not regenerate the whole tree");
}

void c_execute_largest(benchmark::State& state) { cExecute(state, false); }
void c_execute_held_largest(benchmark::State& state) { cExecute(state, true); }

constexpr auto kMs = benchmark::kMillisecond;
BENCHMARK(core_execute_largest)->Unit(kMs);
BENCHMARK(session_execute_largest)->Unit(kMs);
BENCHMARK(c_execute_largest)->Unit(kMs);
BENCHMARK(c_execute_held_largest)->Unit(kMs);

}  // namespace

BENCHMARK_MAIN();
