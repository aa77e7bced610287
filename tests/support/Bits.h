// Shared by the test suites: a float as its IEEE-754 bits, and back.
#pragma once

#include <cstdint>
#include <cstring>

namespace tarvelin::testsupport {

inline uint32_t bitsOf(float v) {
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

inline float fromBits(uint32_t b) {
    float v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

}  // namespace tarvelin::testsupport
