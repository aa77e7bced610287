#include "Memory.h"

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Relaxed atomics: the benchmarks are single-threaded, but the library may
// start a thread of its own.
struct Counters {
    __attribute__((aligned(64))) uint64_t calls = 0;
    uint64_t bytes = 0;
};
Counters counters;

void* allocate(std::size_t n) {
    __atomic_fetch_add(&counters.calls, 1, __ATOMIC_RELAXED);
    __atomic_fetch_add(&counters.bytes, n, __ATOMIC_RELAXED);
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}

// A "VmRSS:" style line of /proc/self/status, in bytes.
std::size_t statusField(const char* name) {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (f == nullptr) return 0;
    char line[256];
    std::size_t kb = 0;
    const std::size_t len = std::strlen(name);
    while (std::fgets(line, sizeof line, f) != nullptr) {
        if (std::strncmp(line, name, len) == 0) {
            kb = std::strtoull(line + len, nullptr, 10);
            break;
        }
    }
    std::fclose(f);
    return kb * 1024;
}

}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace tarvelin::bench {

AllocationCount allocations() {
    return {__atomic_load_n(&counters.calls, __ATOMIC_RELAXED),
            __atomic_load_n(&counters.bytes, __ATOMIC_RELAXED)};
}

std::size_t heapInUse() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

std::size_t residentBytes() { return statusField("VmRSS:"); }
std::size_t peakResidentBytes() { return statusField("VmHWM:"); }

bool resetPeakResident() {
    std::FILE* f = std::fopen("/proc/self/clear_refs", "w");
    if (f == nullptr) return false;
    const bool ok = std::fputs("5", f) >= 0;
    return std::fclose(f) == 0 && ok;
}

}  // namespace tarvelin::bench
