// Benchmarks of the pictures: a settled tree drawn at 1024x1024 on one
// thread and in strips on a pool of 2, 4, 8 and every core, and the PNG
// encoding of the drawn picture.
#include "Trees.h"
#include "render/Render.h"
#include "support/ThreadPool.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

namespace tarvelin::bench {
namespace {

using program::Framing;
using program::Picture;

Snapshot treeOf(int levels) {
    auto node = settledTree(levels, tarvelinPlugIn::Path::fast);
    Snapshot s;
    s.reserve(node->outputVertices.size());
    for (const Entry& e : node->outputVertices) s.push_back({e.x, e.y, e.z, 1.0f});
    return s;
}

// range(0): levels; range(1): threads, 0 for one thread without a pool, -1 for every core
void draw_levels_threads(benchmark::State& state) {
    const Snapshot s = treeOf(static_cast<int>(state.range(0)));
    Framing f;
    f.include(s);
    const int64_t threads = state.range(1);
    std::unique_ptr<program::ThreadPool> pool;
    if (threads != 0)
        pool = std::make_unique<program::ThreadPool>(threads < 0 ? 0u : unsigned(threads));
    // the drawing's bands are made once per frame too, on the caller
    Picture picture;
    std::string why;
    for (auto _ : state) {
        const program::Drawing d(s, f, {}, {1024, 1024});
        if (!program::drawPicture(d, &picture, &why, pool.get())) {
            state.SkipWithError(why.c_str());
            return;
        }
        benchmark::DoNotOptimize(picture.data.data());
    }
    state.counters["threads"] = pool ? pool->size() : 1;
    state.counters["segments"] = static_cast<double>(s.size() / 2);
}
BENCHMARK(draw_levels_threads)
    ->ArgsProduct({{11, 13}, {0, 2, 4, 8, -1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void encode_png_levels(benchmark::State& state) {
    const Snapshot s = treeOf(static_cast<int>(state.range(0)));
    Framing f;
    f.include(s);
    Picture picture;
    std::string why;
    if (!program::drawPicture(program::Drawing(s, f, {}, {1024, 1024}), &picture, &why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    char* data = nullptr;
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::FILE* out = open_memstream(&data, &bytes);
        const bool ok = program::writePng(out, picture, &why);
        std::fclose(out);
        std::free(data);
        if (!ok) {
            state.SkipWithError(why.c_str());
            return;
        }
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(encode_png_levels)->Arg(11)->Arg(13)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarvelin::bench
