// Trees for the benchmarks: a settled tree of n levels with three divisions,
// and the frame that regenerates it without changing a value.
#pragma once

#include <tarvelin/core/tarvelinPlugIn.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>

namespace tarvelin::bench {

constexpr int kLargestLevels = tarvelinPlugIn::kLevelCount;
constexpr int kDivisions = tarvelinPlugIn::kMaxDivisions;

// With three divisions and a level limit of `levels`: 3^levels - 3 list
// entries and (3^levels - 1) / 2 vertices, root included.
constexpr int32_t entriesOf(int levels) {
    return static_cast<int32_t>(fullListEntries(kDivisions, levels));
}
constexpr int32_t verticesOf(int levels) { return entriesOf(levels) / 2 + 1; }
static_assert(verticesOf(kLargestLevels) == 797161 && entriesOf(kLargestLevels) == 1594320);

// What a regeneration of the tree writes: the used vertex slots, the used
// index entries and the list.
constexpr std::size_t bytesWrittenBy(int levels) {
    return sizeof(Vertex) * static_cast<std::size_t>(verticesOf(levels)) +
           sizeof(int32_t) * static_cast<std::size_t>(entriesOf(levels)) +
           sizeof(Entry) * static_cast<std::size_t>(entriesOf(levels));
}

// A node whose `levels` levels are fully grown (delay input 0.9: each new
// level reaches exactly 1.0 in its first frame), then one frame with nothing
// to do, so that the next frame is steady.
inline std::unique_ptr<tarvelinPlugIn> settledTree(int levels, tarvelinPlugIn::Path path) {
    auto node = std::make_unique<tarvelinPlugIn>();
    node->path = path;
    node->resetTree();
    node->input_aperture = 0.5;
    node->input_delay = 0.9;
    node->input_numDiv = kDivisions;
    node->input_addLevel = true;
    for (int k = 0; k < levels; ++k) node->stepFrame(nullptr);
    node->input_addLevel = false;
    node->stepFrame(nullptr);
    return node;
}

// Makes every later frame a full regeneration with unchanged values: the
// root's growth value (never read by the generator) is held below 1 and an
// infinite delay steps it by (1 - g) / inf = 0 in every frame.
inline void regenerateEveryFrame(tarvelinPlugIn& node) {
    node.growth[0] = 0.5f;
    node.input_delay = std::numeric_limits<double>::infinity();
}

// Whether the last frame regenerated the whole tree of `levels` levels.
inline bool regeneratedWhole(const tarvelinPlugIn& node, int levels) {
    return node.regenerated() && node.currPos == verticesOf(levels) &&
           node.currIndex == entriesOf(levels) &&
           node.outputVertices.size() == static_cast<std::size_t>(entriesOf(levels));
}

}  // namespace tarvelin::bench
