// The digest of a published list: one 64-bit FNV-1a hash, so that every
// execution's output can be compared across builds, machines and front ends
// (the program's trace, the C interface, the Python package).
//
// The hash runs over the list's numbers in order (x, y, z, w of entry 0,
// then of entry 1, ...), each as the four little-endian bytes of its binary32
// bits, with -0 taken as +0 and every NaN as 7fc00000. An empty list gives
// the offset basis cbf29ce484222325.
#pragma once

#include <tarvelin/core/Snapshot.h>

#include <cstddef>
#include <cstdint>

namespace tarvelin {

constexpr uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001b3ull;

// FNV-1a over raw bytes, continuing from `hash`.
uint64_t fnv1a(const void* bytes, std::size_t size, uint64_t hash = kFnvOffsetBasis);

// The bits a number is hashed as: its binary32 bits, -0 as +0, NaN as 7fc00000.
uint32_t canonicalBits(float value);

uint64_t digest(const Entry* entries, std::size_t count);
inline uint64_t digest(ListView s) { return digest(s.data(), s.size()); }

}  // namespace tarvelin
