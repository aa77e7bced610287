// How many levels a published list shows, told from its segment count.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

namespace tarvelin::program {

// Levels (root included) that a list of `segments` shows with numDiv children
// per point, or none when that cannot be told (no children, or a list grown
// with another numDiv).
inline std::optional<uint64_t> levelsShown(uint64_t segments, uint64_t numDiv) {
    const uint64_t n = std::min<uint64_t>(numDiv, 3);
    if (n == 0) return std::nullopt;
    uint64_t total = 0, layer = 1;
    for (uint64_t levels = 1; levels <= 13; ++levels) {
        if (total == segments) return levels;
        layer *= n;
        total += layer;
    }
    return std::nullopt;
}

}  // namespace tarvelin::program
