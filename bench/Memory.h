// Memory figures for the benchmarks.
//
// - allocations(): C++ allocations (operator new) of this process so far,
//   counted by the replacement operators in Memory.cpp. The core allocates
//   only through operator new, so a difference of zero over a loop means the
//   core allocated nothing in it.
// - heapInUse(): bytes malloc has handed out and not taken back (mallinfo2),
//   C and Objective-C allocations included.
// - residentBytes() / peakResidentBytes(): VmRSS and VmHWM of this process;
//   resetPeakResident() starts a new peak from the current resident size.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarvelin::bench {

struct AllocationCount {
    uint64_t calls;
    uint64_t bytes;
};

AllocationCount allocations();
std::size_t heapInUse();
std::size_t residentBytes();
std::size_t peakResidentBytes();
bool resetPeakResident();

}  // namespace tarvelin::bench
