// Memory figures for the benchmarks.
//
// - allocations(): C++ allocations (operator new) of this process so far,
//   counted by the replacement operators in Memory.cpp. The core allocates
//   only through operator new, so a difference of zero over a loop means the
//   core allocated nothing in it.
// - heapInUse(): bytes malloc has handed out and not taken back (mallinfo2),
//   C and Objective-C allocations included.
// - blockBytes(p): the usable size of the heap block that starts at p, one
//   that malloc (or operator new, which uses it here) handed out.
// - residentBytes() / peakResidentBytes(): VmRSS and VmHWM of this process;
//   resetPeakResident() starts a new peak from the current resident size.
// - HeapWindow: while one is open, every malloc, free and realloc of the
//   process (Foundation's included) is counted in usable bytes: net() is what
//   was allocated minus what was freed since it opened, peak() the largest
//   net() it has seen since it opened or since restartPeak(). One window at a
//   time. Without heap tracking (sanitizer builds, whose own
//   allocator must stay in place) available() is false and both are 0.
// - Allocator: the C allocator new blocks of the whole process come from
//   (Foundation's objects included). With heap tracking, and mimalloc built
//   in (the build's allocator choice), useAllocator() switches between
//   glibc's and mimalloc's; each block goes back to the one that made it, so
//   blocks made before a switch stay valid. The build's choice is in use
//   from before main. false when that allocator is not in this build.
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
std::size_t blockBytes(const void* p);
std::size_t residentBytes();
std::size_t peakResidentBytes();
bool resetPeakResident();

enum class Allocator { system, mimalloc };
bool hasAllocator(Allocator a);
Allocator allocatorInUse();
bool useAllocator(Allocator a);
const char* allocatorName(Allocator a);

// The allocator `a` in use for one scope, the one before it after.
class AllocatorScope {
public:
    explicit AllocatorScope(Allocator a) : before_(allocatorInUse()), ok_(useAllocator(a)) {}
    ~AllocatorScope() { useAllocator(before_); }
    AllocatorScope(const AllocatorScope&) = delete;
    AllocatorScope& operator=(const AllocatorScope&) = delete;
    bool ok() const { return ok_; }

private:
    Allocator before_;
    bool ok_;
};

class HeapWindow {
public:
    static bool available();
    HeapWindow();
    ~HeapWindow();
    HeapWindow(const HeapWindow&) = delete;
    HeapWindow& operator=(const HeapWindow&) = delete;
    int64_t net() const;
    int64_t peak() const;
    void restartPeak();
};

}  // namespace tarvelin::bench
