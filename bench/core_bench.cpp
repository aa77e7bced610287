// Benchmarks of the core: a regeneration of the largest tree through the
// literal and the shipped path, the bandwidth floor of what it writes, a
// steady frame, and the core's memory; size sweeps over 5 to 13 levels.
#include "Memory.h"
#include "Trees.h"

#include <tarvelin/core/SineCosine.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

namespace tarvelin::bench {
namespace {

using Path = tarvelinPlugIn::Path;

void regenerate(benchmark::State& state, Path path, int levels) {
    auto node = settledTree(levels, path);
    regenerateEveryFrame(*node);
    node->stepFrame(nullptr);  // the list's storage reaches its size here
    if (!regeneratedWhole(*node, levels)) {
        state.SkipWithError("the frame did not regenerate the whole tree");
        return;
    }
    const AllocationCount before = allocations();
    for (auto _ : state) {
        node->stepFrame(nullptr);
        benchmark::DoNotOptimize(node->outputVertices.data());
        benchmark::ClobberMemory();
    }
    if (!regeneratedWhole(*node, levels)) {
        state.SkipWithError("the frame did not regenerate the whole tree");
        return;
    }
    const AllocationCount after = allocations();
    state.counters["vertices"] = node->currPos;
    state.counters["entries"] = static_cast<double>(node->outputVertices.size());
    state.counters["allocs_per_frame"] = benchmark::Counter(
        static_cast<double>(after.calls - before.calls), benchmark::Counter::kAvgIterations);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(bytesWrittenBy(levels)));
}

void regenerate_literal_largest(benchmark::State& state) {
    regenerate(state, Path::literal, kLargestLevels);
}
void regenerate_largest(benchmark::State& state) { regenerate(state, Path::fast, kLargestLevels); }
void regenerate_literal_levels(benchmark::State& state) {
    regenerate(state, Path::literal, static_cast<int>(state.range(0)));
}
void regenerate_levels(benchmark::State& state) {
    regenerate(state, Path::fast, static_cast<int>(state.range(0)));
}

// memcpy of as many bytes as a regeneration of the tree writes, between
// buffers touched beforehand: what this machine's memory allows at best.
void copyFloor(benchmark::State& state, int levels) {
    const std::size_t bytes = bytesWrittenBy(levels);
    std::unique_ptr<char[]> from(new char[bytes]), to(new char[bytes]);
    std::memset(from.get(), 1, bytes);
    std::memset(to.get(), 2, bytes);
    for (auto _ : state) {
        std::memcpy(to.get(), from.get(), bytes);
        benchmark::DoNotOptimize(to.get());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

void write_floor_memcpy(benchmark::State& state) { copyFloor(state, kLargestLevels); }
void write_floor_memcpy_levels(benchmark::State& state) {
    copyFloor(state, static_cast<int>(state.range(0)));
}

// A frame on a settled tree: sampling, level step and easing, no
// regeneration, and no allocation at all.
void steady(benchmark::State& state, int levels) {
    auto node = settledTree(levels, Path::fast);
    const AllocationCount before = allocations();
    for (auto _ : state) {
        node->stepFrame(nullptr);
        benchmark::DoNotOptimize(node->currPos);
    }
    const AllocationCount after = allocations();
    if (node->regenerated() ||
        node->outputVertices.size() != static_cast<std::size_t>(entriesOf(levels))) {
        state.SkipWithError("the settled tree regenerated or lost its list");
        return;
    }
    if (after.calls != before.calls) {
        state.SkipWithError("a steady frame allocated");
        return;
    }
    state.counters["allocs"] = static_cast<double>(after.calls - before.calls);
    state.counters["entries"] = static_cast<double>(node->outputVertices.size());
}

void steady_frame(benchmark::State& state) { steady(state, kLargestLevels); }
void steady_frame_levels(benchmark::State& state) {
    steady(state, static_cast<int>(state.range(0)));
}

// What the core holds for the largest tree: the two stores (24 MB + 12 MB,
// pages from the system) and the room for the longest list (1,594,320
// entries of 16 bytes, a heap block), all made with the node, and nothing
// allocated as the tree grows. The heap in use over the node's making
// (malloc's own count) must be the list room and a little more (the node
// object itself); making the node must leave its stores and list room
// untouched (under a megabyte more resident), and the largest tree then
// makes resident about what it writes. A figure off its expected size fails
// the benchmark, so the smoke run catches it. Measured on glibc's allocator,
// whose blocks are the sizes asked for and whose count mallinfo2 gives.
void core_memory_largest(benchmark::State& state) {
    AllocatorScope glibc(Allocator::system);
    constexpr double kStores = sizeof(Vertex) * tarvelinPlugIn::kPosCapacity +
                               sizeof(int32_t) * tarvelinPlugIn::kIndexCapacity;
    constexpr double kListRoom = sizeof(Entry) * static_cast<double>(entriesOf(kLargestLevels));
    for (auto _ : state) {
        const std::size_t h0 = heapInUse(), r0 = residentBytes();
        auto node = std::make_unique<tarvelinPlugIn>();
        node->resetTree();
        const std::size_t h1 = heapInUse(), r1 = residentBytes();

        node->input_aperture = 0.5;
        node->input_delay = 0.9;
        node->input_numDiv = kDivisions;
        node->input_addLevel = true;
        const AllocationCount before = allocations();
        for (int k = 0; k < kLargestLevels; ++k) node->stepFrame(nullptr);
        const AllocationCount after = allocations();
        const std::size_t h2 = heapInUse(), r2 = residentBytes();
        if (!regeneratedWhole(*node, kLargestLevels)) {
            state.SkipWithError("the largest tree was not generated");
            return;
        }

        const double room = static_cast<double>(blockBytes(node->outputVertices.data()));
        const double made = static_cast<double>(h1 - h0);
        const double madeResident = static_cast<double>(r1) - static_cast<double>(r0);
        state.counters["stores_MB"] = kStores / 1e6;
        state.counters["list_room_MB"] = room / 1e6;
        state.counters["list_room_ratio"] = room / kListRoom;
        state.counters["node_heap_MB"] = made / 1e6;
        state.counters["growth_allocs"] = static_cast<double>(after.calls - before.calls);
        state.counters["growth_heap_MB"] = (static_cast<double>(h2) - h1) / 1e6;
        state.counters["node_rss_MB"] = madeResident / 1e6;
        state.counters["growth_rss_MB"] = (static_cast<double>(r2) - r1) / 1e6;

        if (std::abs(room / kListRoom - 1) > 0.005) {
            state.SkipWithError("the list room is not its expected size");
            return;
        }
        if (after.calls != before.calls) {
            state.SkipWithError("the growing tree allocated");
            return;
        }
        // malloc's count is there only when malloc is glibc's own
        if (h1 != h0 && std::abs(made - room) > 1e6) {
            state.SkipWithError("the node allocated more than its list room on the heap");
            return;
        }
        if (madeResident > 1e6) {
            state.SkipWithError("making the node touched its stores or its list room");
            return;
        }
    }
}

// The sine and cosine of one angle, as each rotation takes them: ours (one
// reduction for both) against the platform's sinf and cosf, over the
// generator's angles (the spins of 3 divisions, a tilt) and larger ones.
const float kAngles[] = {0.0f, 2.0943952f, 4.1887903f, 0.5f, 0.7853982f, 10.0f, 1000.0f, 1e30f};

void sine_cosine_ours(benchmark::State& state) {
    for (auto _ : state)
        for (const float a : kAngles) {
            float x = a;
            benchmark::DoNotOptimize(x);
            benchmark::DoNotOptimize(sineCosine(x));
        }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(std::size(kAngles)));
}

void sine_cosine_platform(benchmark::State& state) {
    for (auto _ : state)
        for (const float a : kAngles) {
            float x = a;
            benchmark::DoNotOptimize(x);
            benchmark::DoNotOptimize(std::sin(x));
            benchmark::DoNotOptimize(std::cos(x));
        }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(std::size(kAngles)));
}

constexpr auto kMs = benchmark::kMillisecond;
constexpr auto kUs = benchmark::kMicrosecond;

BENCHMARK(regenerate_literal_largest)->Unit(kMs);
BENCHMARK(regenerate_largest)->Unit(kMs);
BENCHMARK(write_floor_memcpy)->Unit(kMs);
BENCHMARK(steady_frame)->Unit(benchmark::kNanosecond);
BENCHMARK(core_memory_largest)->Iterations(1)->Unit(kMs);
BENCHMARK(sine_cosine_ours);
BENCHMARK(sine_cosine_platform);
BENCHMARK(regenerate_literal_levels)->DenseRange(5, 13)->Unit(kUs);
BENCHMARK(regenerate_levels)->DenseRange(5, 13)->Unit(kUs);
BENCHMARK(write_floor_memcpy_levels)->DenseRange(5, 13)->Unit(kUs);
BENCHMARK(steady_frame_levels)->DenseRange(5, 13)->Unit(benchmark::kNanosecond);

}  // namespace
}  // namespace tarvelin::bench

BENCHMARK_MAIN();
