// tarvelin-sine-cosine-digest: one FNV-1a digest of the bits of the core's
// sine and cosine over every 16th float (2^28 inputs of every exponent and
// both signs, every NaN hashed as 7fc00000). Needs only the core's
// SineCosine.cpp, so any compiler for any target builds it (see
// docs/numbers.md); the same digest everywhere is the same bits everywhere.
#include <tarvelin/core/FloatBits.h>
#include <tarvelin/core/SineCosine.h>

#include <cmath>
#include <cstdint>
#include <cstdio>

int main() {
    uint64_t digest = 1469598103934665603ull;
    auto mix = [&digest](float v) {
        const uint32_t b = std::isnan(v) ? 0x7fc00000u : tarvelin::bitsOf(v);
        for (int k = 0; k < 4; ++k) {
            digest ^= (b >> (8 * k)) & 0xffu;
            digest *= 1099511628211ull;
        }
    };
    for (uint64_t i = 0; i < (uint64_t{1} << 32); i += 16) {
        const uint32_t bits = static_cast<uint32_t>(i) | 5u;  // not only round significands
        const tarvelin::SineCosine sc = tarvelin::sineCosine(tarvelin::floatOf(bits));
        mix(sc.sine);
        mix(sc.cosine);
    }
    std::printf("%016llx\n", static_cast<unsigned long long>(digest));
    return 0;
}
