// A node on the heap (its stores are 36 MB) and a few helpers to drive it.
#pragma once

#include <tarvelin/core/tarvelinPlugIn.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>

namespace tarvelin::test {

inline std::unique_ptr<tarvelinPlugIn> makeNode() {
    auto node = std::make_unique<tarvelinPlugIn>();
    node->resetTree();
    return node;
}

inline uint32_t bitsOf(float v) {
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// One frame with the given inputs.
struct Inputs {
    bool add = false;
    bool remove = false;
    double aperture = 0.5;
    double delay = 0.9;
    uint64_t numDiv = 3;
};

inline void frame(tarvelinPlugIn& node, const Inputs& in) {
    node.input_addLevel = in.add;
    node.input_removeLevel = in.remove;
    node.input_aperture = in.aperture;
    node.input_delay = in.delay;
    node.input_numDiv = in.numDiv;
    node.stepFrame(nullptr);
}

// Grows `levels` levels with add-level held true, one frame each.
inline void growLevels(tarvelinPlugIn& node, int levels, Inputs in) {
    in.add = true;
    for (int k = 0; k < levels; ++k) frame(node, in);
}

}  // namespace tarvelin::test
