// Shared by the test suites: a float as its IEEE-754 bits, and back; and the
// comparison of computed values that the core promises: bit for bit, the
// sign of a zero included, with every NaN taken as one (a NaN's sign and
// payload are the machine's and the compiler's choice).
#pragma once

#include <tarvelin/core/FloatBits.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace tarvelin::testsupport {

using tarvelin::bitsOf;
inline float fromBits(uint32_t b) { return floatOf(b); }

// The bits a computed value is compared by: its own, every NaN as 7fc00000.
inline uint32_t valueBits(float v) {
    const uint32_t b = bitsOf(v);
    return (b & 0x7fffffffu) > 0x7f800000u ? 0x7fc00000u : b;
}

// count objects made only of floats (a float, Vertex, Entry, Transform or an
// array of them) hold the same values by valueBits, float by float.
template <typename T>
bool sameValues(const T* a, const T* b, std::size_t count = 1) {
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) % sizeof(float) == 0, "floats only");
    const auto* pa = reinterpret_cast<const unsigned char*>(a);
    const auto* pb = reinterpret_cast<const unsigned char*>(b);
    for (std::size_t k = 0; k < count * sizeof(T); k += sizeof(float)) {
        float x, y;
        std::memcpy(&x, pa + k, sizeof x);
        std::memcpy(&y, pb + k, sizeof y);
        if (valueBits(x) != valueBits(y)) return false;
    }
    return true;
}

}  // namespace tarvelin::testsupport
