// Benchmarks of the vertex list's host form: the binding's rebuild of the
// list (and the plain per-entry message form it replaced, and the system's
// allocator beside the program's) and its snapshot on
// the largest tree, and the floor of that form on
// this Foundation: making and releasing as many four-number arrays with
// nothing else done. Each iteration runs in a pool of its own, as a hook
// runs in the host's, and the pool's drain is timed with it.
#import <Foundation/Foundation.h>

#include "Memory.h"
#include "Trees.h"

#include <tarvelin/host/HostForm.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

namespace tarvelin::bench {
namespace {

using Path = tarvelinPlugIn::Path;

// The settled tree of `levels` levels and its list in host form.
struct HostTree {
    std::unique_ptr<tarvelinPlugIn> node;
    NSMutableArray* list;

    explicit HostTree(int levels)
        : node(settledTree(levels, Path::fast)), list([[NSMutableArray alloc] init]) {
        NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
        host::rebuildHostList(list, node->outputVertices);
        [pool drain];
    }
    ~HostTree() { [list release]; }
    HostTree(const HostTree&) = delete;
    HostTree& operator=(const HostTree&) = delete;

    bool whole(int levels) const {
        return node->outputVertices.size() == static_cast<std::size_t>(entriesOf(levels)) &&
               [list count] == static_cast<NSUInteger>(entriesOf(levels));
    }
};

void rebuild(benchmark::State& state, int levels) {
    HostTree tree(levels);
    if (!tree.whole(levels)) {
        state.SkipWithError("the host list does not hold the whole tree");
        return;
    }
    for (auto _ : state) {
        NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
        host::rebuildHostList(tree.list, tree.node->outputVertices);
        [pool drain];
    }
    if (!tree.whole(levels)) {
        state.SkipWithError("the rebuild did not make every entry");
        return;
    }
    state.counters["entries"] = static_cast<double>([tree.list count]);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * entriesOf(levels));
}

// The rebuild in the plain per-entry message form: every constructor sent to
// its class, every entry added by a message, as the binding did before it
// looked the classes and implementations up once. The same objects, in pools
// of the same size.
void rebuildWithMessages(NSMutableArray* list, const VertexList& entries) {
    [list removeAllObjects];
    const std::size_t n = entries.size();
    for (std::size_t first = 0; first < n; first += 1024) {
        NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
        for (std::size_t k = first; k < n && k < first + 1024; ++k) {
            const Entry& e = entries[k];
            [list addObject:[NSArray arrayWithObjects:[NSNumber numberWithFloat:e.x],
                                                      [NSNumber numberWithFloat:e.y],
                                                      [NSNumber numberWithFloat:e.z],
                                                      [NSNumber numberWithFloat:1.0f], nil]];
        }
        [pool drain];
    }
}

void host_rebuild_largest(benchmark::State& state) { rebuild(state, kLargestLevels); }

void host_rebuild_messages_largest(benchmark::State& state) {
    HostTree tree(kLargestLevels);
    for (auto _ : state) {
        NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
        rebuildWithMessages(tree.list, tree.node->outputVertices);
        [pool drain];
    }
    if (!tree.whole(kLargestLevels)) {
        state.SkipWithError("the rebuild did not make every entry");
        return;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * entriesOf(kLargestLevels));
}

// Both forms in turn on the same list, the order swapped every round so that
// neither always replaces the other's entries: the ratio of their times in
// one run (above 1: the binding's rebuild is faster). The previous entries'
// release is timed apart, as `release_ms`: it is the same work for both forms
// (the look-ups change only the making), so `speedup` compares the making and
// `speedup_with_release` the whole rebuild as the node runs it.
void host_rebuild_speedup(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    HostTree tree(kLargestLevels);
    double messages = 0, lookups = 0, release = 0;
    bool messagesFirst = true;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool plain = (turn == 0) == messagesFirst;
            NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
            const auto t = Clock::now();
            [tree.list removeAllObjects];
            const auto t0 = Clock::now();
            release += std::chrono::duration<double>(t0 - t).count();
            if (plain)
                rebuildWithMessages(tree.list, tree.node->outputVertices);
            else
                host::rebuildHostList(tree.list, tree.node->outputVertices);
            [pool drain];
            const double s = std::chrono::duration<double>(Clock::now() - t0).count();
            (plain ? messages : lookups) += s;
        }
        messagesFirst = !messagesFirst;
    }
    if (!tree.whole(kLargestLevels)) {
        state.SkipWithError("the rebuild did not make every entry");
        return;
    }
    const double rounds = static_cast<double>(state.iterations());
    state.counters["messages_ms"] = messages / rounds * 1e3;
    state.counters["lookups_ms"] = lookups / rounds * 1e3;
    state.counters["release_ms"] = release / (2 * rounds) * 1e3;
    state.counters["speedup"] = messages / lookups;
    state.counters["speedup_with_release"] = (messages + release / 2) / (lookups + release / 2);
}

#if defined(TARVELIN_BENCH_MIMALLOC)
// The binding's rebuild of the largest list (every old entry released, every
// new one made) on glibc's allocator and on mimalloc in turn, each on a tree
// and list made on that allocator, the order swapped every round: the
// program's allocator against the system's in one run (speedup above 1:
// mimalloc is faster). At 5 to 13 levels too, for the smoke run. Only where
// mimalloc is built in beside glibc's allocator.
void allocators(benchmark::State& state, int levels) {
    using Clock = std::chrono::steady_clock;
    const Allocator kinds[2] = {Allocator::system, Allocator::mimalloc};
    std::unique_ptr<HostTree> trees[2];
    for (int k = 0; k < 2; ++k) {
        AllocatorScope use(kinds[k]);
        if (!use.ok()) {
            state.SkipWithError("no room could be reserved for mimalloc");
            return;
        }
        trees[k] = std::make_unique<HostTree>(levels);
    }
    double seconds[2] = {0, 0};
    bool systemFirst = true;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            const int k = (turn == 0) == systemFirst ? 0 : 1;
            AllocatorScope use(kinds[k]);
            const auto t0 = Clock::now();
            NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
            host::rebuildHostList(trees[k]->list, trees[k]->node->outputVertices);
            [pool drain];
            seconds[k] += std::chrono::duration<double>(Clock::now() - t0).count();
        }
        systemFirst = !systemFirst;
    }
    const bool whole = trees[0]->whole(levels) && trees[1]->whole(levels);
    for (int k = 0; k < 2; ++k) {
        AllocatorScope use(kinds[k]);
        trees[k].reset();
    }
    if (!whole) {
        state.SkipWithError("the rebuild did not make every entry");
        return;
    }
    const double rounds = static_cast<double>(state.iterations());
    state.counters["system_ms"] = seconds[0] / rounds * 1e3;
    state.counters["mimalloc_ms"] = seconds[1] / rounds * 1e3;
    state.counters["speedup"] = seconds[0] / seconds[1];
}

void host_rebuild_allocators(benchmark::State& state) { allocators(state, kLargestLevels); }
void host_allocators_levels(benchmark::State& state) {
    allocators(state, static_cast<int>(state.range(0)));
}
#endif

void host_rebuild_levels(benchmark::State& state) {
    rebuild(state, static_cast<int>(state.range(0)));
}

// As many entries as the tree's list, each four NSNumbers in an immutable
// NSArray, held in a plain buffer and released again: every object of a
// rebuild, none of its list keeping or reading of the core's entries. Made
// the cheapest way this Foundation has: the autoreleased constructors, in
// pools drained every 1024 entries.
void objectsFloor(benchmark::State& state, int levels) {
    const std::size_t n = static_cast<std::size_t>(entriesOf(levels));
    std::vector<NSArray*> entries(n, nil);
    const float x = 0.25f, y = -0.5f, z = 0.125f;
    for (auto _ : state) {
        NSAutoreleasePool* outer = [[NSAutoreleasePool alloc] init];
        for (std::size_t first = 0; first < n; first += 1024) {
            NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
            for (std::size_t k = first; k < n && k < first + 1024; ++k)
                entries[k] = [[NSArray
                    arrayWithObjects:[NSNumber numberWithFloat:x], [NSNumber numberWithFloat:y],
                                     [NSNumber numberWithFloat:z], [NSNumber numberWithFloat:1.0f],
                                     nil] retain];
            [pool drain];
        }
        for (NSArray* entry : entries) [entry release];
        [outer drain];
    }
    state.counters["entries"] = static_cast<double>(n);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

void host_objects_floor(benchmark::State& state) { objectsFloor(state, kLargestLevels); }
void host_objects_floor_levels(benchmark::State& state) {
    objectsFloor(state, static_cast<int>(state.range(0)));
}

// The same objects made with alloc and init, released by hand: slower on
// GNUstep, where alloc/initWithFloat: costs far more than numberWithFloat:
// (and still autoreleases, so it needs a pool too). Kept to show why the
// rebuild uses the latter.
void host_objects_alloc_init(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(entriesOf(kLargestLevels));
    std::vector<NSArray*> entries(n, nil);
    const float values[4] = {0.25f, -0.5f, 0.125f, 1.0f};
    for (auto _ : state) {
        NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
        for (std::size_t k = 0; k < n; ++k) {
            NSNumber* numbers[4] = {
                [[NSNumber alloc] initWithFloat:values[0]],
                [[NSNumber alloc] initWithFloat:values[1]],
                [[NSNumber alloc] initWithFloat:values[2]],
                [[NSNumber alloc] initWithFloat:values[3]],
            };
            entries[k] = [[NSArray alloc] initWithObjects:numbers count:4];
            for (NSNumber* number : numbers) [number release];
        }
        for (NSArray* entry : entries) [entry release];
        [pool drain];
    }
    state.counters["entries"] = static_cast<double>(n);
}

void snapshot(benchmark::State& state, int levels) {
    HostTree tree(levels);
    NSUInteger count = 0;
    for (auto _ : state) {
        NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
        NSArray* published = host::makeSnapshot(tree.list);
        count = [published count];
        [pool drain];
    }
    if (count != static_cast<NSUInteger>(entriesOf(levels))) {
        state.SkipWithError("the snapshot does not hold every entry");
        return;
    }
    state.counters["entries"] = static_cast<double>(count);
}

void host_snapshot_largest(benchmark::State& state) { snapshot(state, kLargestLevels); }
void host_snapshot_levels(benchmark::State& state) {
    snapshot(state, static_cast<int>(state.range(0)));
}

// Heap of the largest tree in host form, in usable bytes of every allocation
// of the process: the core (stores and list), the host objects (entries,
// numbers and the list's own storage), and the peak of a first rebuild (from
// an empty list) and of a later one (replacing every entry), each against
// the core plus the objects.
void host_memory_largest(benchmark::State& state) {
    if (!HeapWindow::available()) {
        state.SkipWithError("no heap tracking in this build");
        return;
    }
    for (auto _ : state) {
        HeapWindow all;
        auto node = settledTree(kLargestLevels, Path::fast);
        const double core = static_cast<double>(all.net());
        NSMutableArray* list = [[NSMutableArray alloc] init];

        double objects;
        {
            const int64_t start = all.net();
            NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
            host::rebuildHostList(list, node->outputVertices);
            [pool drain];
            objects = static_cast<double>(all.net() - start);
        }
        const double firstPeak = static_cast<double>(all.peak());
        all.restartPeak();
        {
            NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
            host::rebuildHostList(list, node->outputVertices);
            [pool drain];
        }
        const double laterPeak = static_cast<double>(all.peak());
        if ([list count] != static_cast<NSUInteger>(entriesOf(kLargestLevels))) {
            state.SkipWithError("the host list does not hold the whole tree");
            return;
        }
        [list release];

        state.counters["core_MB"] = core / 1e6;
        state.counters["objects_MB"] = objects / 1e6;
        state.counters["objects_B_per_entry"] = objects / entriesOf(kLargestLevels);
        state.counters["first_peak_MB"] = firstPeak / 1e6;
        state.counters["later_peak_MB"] = laterPeak / 1e6;
        state.counters["first_peak_ratio"] = firstPeak / (core + objects);
        state.counters["later_peak_ratio"] = laterPeak / (core + objects);
    }
}

constexpr auto kMs = benchmark::kMillisecond;
constexpr auto kUs = benchmark::kMicrosecond;

BENCHMARK(host_rebuild_largest)->Unit(kMs);
BENCHMARK(host_rebuild_messages_largest)->Unit(kMs);
BENCHMARK(host_rebuild_speedup)->Iterations(6)->Unit(kMs);
BENCHMARK(host_objects_floor)->Unit(kMs);
BENCHMARK(host_snapshot_largest)->Unit(kMs);
BENCHMARK(host_objects_alloc_init)->Unit(kMs);
BENCHMARK(host_memory_largest)->Iterations(1)->Unit(kMs);
BENCHMARK(host_rebuild_levels)->DenseRange(5, 13)->Unit(kUs);
BENCHMARK(host_objects_floor_levels)->DenseRange(5, 13)->Unit(kUs);
BENCHMARK(host_snapshot_levels)->DenseRange(5, 13)->Unit(kUs);
#if defined(TARVELIN_BENCH_MIMALLOC)
BENCHMARK(host_rebuild_allocators)->Iterations(6)->Unit(kMs);
BENCHMARK(host_allocators_levels)->DenseRange(5, 13)->Unit(kUs);
#endif

}  // namespace
}  // namespace tarvelin::bench
