// Shared by the test suites: one frame of a core node fed five input values,
// as the binding feeds it from its ports.
#pragma once

#include <tarvelin/core/tarvelinPlugIn.h>

#include "support/Bits.h"

namespace tarvelin::testsupport {

inline void stepCore(tarvelinPlugIn& node, const FrameInputs& in) {
    node.setInputs(in);
    node.stepFrame(nullptr);
}

}  // namespace tarvelin::testsupport
