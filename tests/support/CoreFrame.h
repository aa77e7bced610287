// Shared by the test suites: one frame of a core node fed five input values,
// as the binding feeds it from its ports.
#pragma once

#include <tarvelin/core/tarvelinPlugIn.h>

#include "support/Bits.h"

namespace tarvelin::testsupport {

// The five input values of one frame, in port order.
struct FrameInputs {
    bool addLevel = false;
    bool removeLevel = false;
    double aperture = 0.0;  // radians
    double delay = 0.0;
    uint64_t numDiv = 0;
};

// `in` is any value with the fields addLevel, removeLevel, aperture, delay
// and numDiv (the test suites' and the timeline's input records).
template <typename In>
void stepCore(tarvelinPlugIn& node, const In& in) {
    node.input_addLevel = in.addLevel;
    node.input_removeLevel = in.removeLevel;
    node.input_aperture = in.aperture;
    node.input_delay = in.delay;
    node.input_numDiv = in.numDiv;
    node.stepFrame(nullptr);
}

}  // namespace tarvelin::testsupport
