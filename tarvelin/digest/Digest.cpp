// FNV-1a digests of published lists, see Digest.h.
#include "Digest.h"

#include <cstring>

namespace tarvelin {

uint64_t fnv1a(const void* bytes, std::size_t size, uint64_t hash) {
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    for (std::size_t k = 0; k < size; ++k) {
        // The xor comes before the multiply, as FNV-1a requires; the unsigned product wraps modulo
        // 2^64.
        hash ^= p[k];
        hash *= kFnvPrime;
    }
    return hash;
}

uint32_t canonicalBits(float value) {
    // Only a NaN differs from itself, so this catches every sign and payload; fast math could
    // remove the test.
    if (value != value) return 0x7fc00000u;
    if (value == 0.0f) return 0u;  // -0 and +0 alike
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

uint64_t digest(const Entry* entries, std::size_t count) {
    uint64_t hash = kFnvOffsetBasis;
    for (std::size_t k = 0; k < count; ++k) {
        const float v[4] = {entries[k].x, entries[k].y, entries[k].z, entries[k].w};
        for (float f : v) {
            const uint32_t b = canonicalBits(f);
            // little-endian whatever the machine's order
            const unsigned char le[4] = {
                static_cast<unsigned char>(b), static_cast<unsigned char>(b >> 8),
                static_cast<unsigned char>(b >> 16), static_cast<unsigned char>(b >> 24)};
            // Passing the running hash back in makes the calls one continuous FNV-1a; the default
            // argument would start over each time. 1.0 is 3f800000, so it goes in as 00 00 80 3f.
            hash = fnv1a(le, 4, hash);
        }
    }
    return hash;
}

}  // namespace tarvelin
