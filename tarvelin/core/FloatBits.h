// A float as its IEEE-754 binary32 bits, and back: how the core's sine and
// cosine, the live host's list and the checks of every float read a float
// exactly.
#pragma once

#include <cstdint>
#include <cstring>

namespace tarvelin {

inline uint32_t bitsOf(float x) {
    uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

inline float floatOf(uint32_t b) {
    float x;
    std::memcpy(&x, &b, sizeof x);
    return x;
}

}  // namespace tarvelin
