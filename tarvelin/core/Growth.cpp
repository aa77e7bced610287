// Level and growth animation: the start reset, the level step and the easing.
#include "tarvelinPlugIn.h"

#include <cassert>

namespace tarvelin {

static_assert(static_cast<float>(tarvelinPlugIn::kTaper) == 0.70710677f,
              "the taper in single precision is the float of its digits");

void tarvelinPlugIn::resetTree() {
    currLevels = 0;
    prevLevels = 0;
    removeLevel = false;
    addLevel = false;
    f = static_cast<float>(kTaper);
    minLen = 0.0f;
    currIndex = 0;
    initGrowth();
    // the list starts empty, as the host's list does after a start
    outputVertices.clear();
    regenerated_ = false;
}

void tarvelinPlugIn::initGrowth() {
    for (float& g : growth) g = 0.0f;
}

void tarvelinPlugIn::stepLevels() {
    assert(currLevels >= 0 && currLevels <= kLevelCount);
    // add wins: while add is sampled true, remove is not looked at
    if (addLevel) {
        if (currLevels < kLevelCount) {
            prevLevels = currLevels;
            currLevels += 1;
        }
    } else if (removeLevel) {
        if (currLevels > 0) {
            prevLevels = currLevels;
            currLevels -= 1;
        }
    }
}

void tarvelinPlugIn::updateGrowth() {
    assert(currLevels >= 0 && currLevels <= kLevelCount);
    const double d = delay;
    updateVertices = false;

    // grow: every level in the tree below 1 takes 1/delay of what is left
    for (int32_t k = 0; k < currLevels; ++k) {
        const double g = growth[k];
        if (g < 1.0) {  // NaN is not less
            growth[k] = static_cast<float>(g + (1.0 - g) / d);
            updateVertices = true;
        }
    }

    // shrink: the removed level loses 1/delay of its value, until 0.1 or less
    if (prevLevels > currLevels) {
        assert(prevLevels == currLevels + 1);
        const int32_t j = prevLevels - 1;
        const double g = growth[j];
        if (g > 0.1) {  // NaN is not greater
            // Kept as the reference form writes it. For every g above 0.1 (a
            // float widened to double) 1 - (1 - g) is exactly g: 1 - g is
            // exact below 2^53, and above it both roundings land back on g.
            // So the step is g - g / delay, and simplifying it changes nothing.
            growth[j] = static_cast<float>(g - (1.0 - (1.0 - g)) / d);
            updateVertices = true;
        } else {
            // shrink complete: the value stays where it came to
            prevLevels = currLevels;
        }
    }
}

}  // namespace tarvelin
