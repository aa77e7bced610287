// Angle conversions shared by both generator paths and the frame step.
#pragma once

#include "tarvelinPlugIn.h"

#include <cstdint>

namespace tarvelin {

// Degrees to radians as the generator's rotations take them: one
// single-precision product with pi/180 rounded to single precision.
inline float degreesToRadians(float degrees) { return degrees * 0.017453292f; }

// Spin of the d-th child about its parent's direction, in degrees:
// 360 / numDiv × d in double precision, rounded once.
inline float spinAngle(int32_t numDiv, int32_t d) {
    return static_cast<float>(360.0 / static_cast<double>(numDiv) * static_cast<double>(d));
}

// Aperture input (radians, double) to the tilt in degrees: rounded to single
// first, then widened, scaled by 180/pi in double and rounded once more.
inline float tiltDegrees(double aperture) {
    const float a = static_cast<float>(aperture);
    return static_cast<float>(static_cast<double>(a) * 57.29577951308232);
}

// Delay input to the easing divisor: plus 0.1 in double, rounded once.
inline float easingDivisor(double delayInput) { return static_cast<float>(delayInput + 0.1); }

// Divisions input limited to at most kMaxDivisions, compared in 64 bits.
inline int32_t clampDivisions(uint64_t numDivInput) {
    constexpr int32_t most = tarvelinPlugIn::kMaxDivisions;
    return numDivInput > static_cast<uint64_t>(most) ? most : static_cast<int32_t>(numDivInput);
}

}  // namespace tarvelin
