// A small tree grown by the core, as the program sees a published list.
#pragma once

#include <tarvelin/core/Snapshot.h>

#include <tarvelin/core/tarvelinPlugIn.h>

#include "support/CoreFrame.h"

#include <memory>

namespace tarvelin::program {

// `levels` levels (root included) of `numDiv` children, full length at once.
inline Snapshot grownTree(int levels, uint64_t numDiv, double aperture = 0.5) {
    auto node = std::make_unique<tarvelinPlugIn>();
    node->resetTree();
    FrameInputs in;
    in.addLevel = true;
    in.aperture = aperture;
    in.delay = 0.9;  // each new level at full length in its first frame
    in.numDiv = numDiv;
    for (int k = 0; k < levels; ++k) testsupport::stepCore(*node, in);
    Snapshot s;
    for (const Entry& e : node->outputVertices) s.push_back({e.x, e.y, e.z, e.w});
    return s;
}

}  // namespace tarvelin::program
