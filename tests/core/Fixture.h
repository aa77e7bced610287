// A node on the heap (its stores are 36 MB) and a few helpers to drive it.
#pragma once

#include <tarvelin/core/tarvelinPlugIn.h>

#include "support/CoreFrame.h"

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

using testsupport::bitsOf;

// One frame with the given inputs. The tests name every value that matters
// to them; a port not named reads as zero, as the host's do.
using Inputs = FrameInputs;

inline void frame(tarvelinPlugIn& node, const Inputs& in) { testsupport::stepCore(node, in); }

// Grows `levels` levels with add-level held true, one frame each.
inline void growLevels(tarvelinPlugIn& node, int levels, Inputs in) {
    in.addLevel = true;
    for (int k = 0; k < levels; ++k) frame(node, in);
}

}  // namespace tarvelin::test
