// Trace lines: one a published list, its execution, its entries and its
// digest (tarvelin/digest/Digest.h), so that every execution's output can be
// compared across builds and machines.
#pragma once

#include <tarvelin/core/Snapshot.h>
#include <tarvelin/digest/Digest.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarvelin::program {

// 16 lowercase hexadecimal digits.
std::string hex16(uint64_t value);

// One trace line without its newline: "N ENTRIES DIGEST"; the second form
// for a caller that has the digest already.
std::string traceLine(uint64_t execution, ListView s);
std::string traceLine(uint64_t execution, std::size_t entries, uint64_t digest);

}  // namespace tarvelin::program
