// tarvelin-regenerate-timed: the regeneration of the largest tree timed with
// the standard clock alone, so that it builds and runs wherever the core does
// (WebAssembly in Node too, where Google Benchmark is not), to compare one
// platform's figure with another's.
//   tarvelin-regenerate-timed [--levels N] [--runs N]
// prints "regenerate N levels: median M ms, fastest F ms, R runs"; exit 1 if
// a frame did not regenerate the whole tree.
#include "Trees.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool countOption(int argc, char** argv, int* k, const char* name, long* out) {
    if (std::strcmp(argv[*k], name) != 0) return false;
    char* end = nullptr;
    if (*k + 1 >= argc || (*out = std::strtol(argv[*k + 1], &end, 10)) <= 0 || *end != '\0') {
        std::fprintf(stderr, "%s: a positive number is needed\n", name);
        std::exit(2);
    }
    ++*k;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tarvelin::bench;
    long levels = kLargestLevels, runs = 30;
    for (int k = 1; k < argc; ++k) {
        if (!countOption(argc, argv, &k, "--levels", &levels) &&
            !countOption(argc, argv, &k, "--runs", &runs)) {
            std::fprintf(stderr, "usage: tarvelin-regenerate-timed [--levels N] [--runs N]\n");
            return 2;
        }
    }
    levels = std::min<long>(levels, kLargestLevels);
    auto node = settledTree(static_cast<int>(levels), tarvelin::tarvelinPlugIn::Path::fast);
    regenerateEveryFrame(*node);
    node->stepFrame(nullptr);  // the list's storage reaches its size here
    std::vector<double> ms;
    for (long r = 0; r < runs; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        node->stepFrame(nullptr);
        const auto t1 = std::chrono::steady_clock::now();
        if (!regeneratedWhole(*node, static_cast<int>(levels))) {
            std::fprintf(stderr, "the frame did not regenerate the whole tree\n");
            return 1;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("regenerate %ld levels: median %.2f ms, fastest %.2f ms, %ld runs\n", levels,
                ms[ms.size() / 2], ms.front(), runs);
    return 0;
}
