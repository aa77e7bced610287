#include "Memory.h"

#include <malloc.h>

#include <cerrno>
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

// Heap tracking: replacements of the C allocator that hand every call to
// glibc's own functions and, while a window is open, count usable bytes.
#if defined(TARVELIN_BENCH_HEAP_TRACKING)
bool windowOpen = false;
int64_t windowNet = 0;
int64_t windowPeak = 0;

inline void counted(int64_t delta) {
    const int64_t now = __atomic_add_fetch(&windowNet, delta, __ATOMIC_RELAXED);
    int64_t peak = __atomic_load_n(&windowPeak, __ATOMIC_RELAXED);
    while (now > peak && !__atomic_compare_exchange_n(&windowPeak, &peak, now, true,
                                                      __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {
    }
}
inline bool tracking() { return __atomic_load_n(&windowOpen, __ATOMIC_RELAXED); }
inline int64_t usable(void* p) { return static_cast<int64_t>(malloc_usable_size(p)); }
inline void* made(void* p) {
    if (p != nullptr && tracking()) counted(usable(p));
    return p;
}
#endif

}  // namespace

#if defined(TARVELIN_BENCH_HEAP_TRACKING)
extern "C" {
void* __libc_malloc(std::size_t);
void __libc_free(void*);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void* __libc_valloc(std::size_t);
void* __libc_pvalloc(std::size_t);

void* malloc(std::size_t n) noexcept { return made(__libc_malloc(n)); }
void* calloc(std::size_t k, std::size_t n) noexcept { return made(__libc_calloc(k, n)); }
void* memalign(std::size_t a, std::size_t n) noexcept { return made(__libc_memalign(a, n)); }
void* aligned_alloc(std::size_t a, std::size_t n) noexcept { return made(__libc_memalign(a, n)); }
void* valloc(std::size_t n) noexcept { return made(__libc_valloc(n)); }
void* pvalloc(std::size_t n) noexcept { return made(__libc_pvalloc(n)); }
int posix_memalign(void** out, std::size_t a, std::size_t n) noexcept {
    if (a % sizeof(void*) != 0 || (a & (a - 1)) != 0) return EINVAL;
    void* p = made(__libc_memalign(a, n));
    if (p == nullptr) return ENOMEM;
    *out = p;
    return 0;
}
void free(void* p) noexcept {
    if (p != nullptr && tracking()) counted(-usable(p));
    __libc_free(p);
}
void* realloc(void* p, std::size_t n) noexcept {
    const int64_t before = p != nullptr && tracking() ? usable(p) : 0;
    void* q = __libc_realloc(p, n);
    if (q == nullptr && n != 0) return nullptr;  // p is left as it was
    if (tracking()) counted((q != nullptr ? usable(q) : 0) - before);
    return q;
}
void* reallocarray(void* p, std::size_t k, std::size_t n) noexcept {
    std::size_t bytes;
    if (__builtin_mul_overflow(k, n, &bytes)) {
        errno = ENOMEM;
        return nullptr;
    }
    return realloc(p, bytes);
}
}
#endif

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

std::size_t blockBytes(const void* p) { return malloc_usable_size(const_cast<void*>(p)); }

std::size_t residentBytes() { return statusField("VmRSS:"); }
std::size_t peakResidentBytes() { return statusField("VmHWM:"); }

bool resetPeakResident() {
    std::FILE* f = std::fopen("/proc/self/clear_refs", "w");
    if (f == nullptr) return false;
    const bool ok = std::fputs("5", f) >= 0;
    return std::fclose(f) == 0 && ok;
}

#if defined(TARVELIN_BENCH_HEAP_TRACKING)
bool HeapWindow::available() { return true; }
HeapWindow::HeapWindow() {
    windowNet = 0;
    windowPeak = 0;
    __atomic_store_n(&windowOpen, true, __ATOMIC_RELAXED);
}
HeapWindow::~HeapWindow() { __atomic_store_n(&windowOpen, false, __ATOMIC_RELAXED); }
int64_t HeapWindow::net() const { return __atomic_load_n(&windowNet, __ATOMIC_RELAXED); }
int64_t HeapWindow::peak() const { return __atomic_load_n(&windowPeak, __ATOMIC_RELAXED); }
void HeapWindow::restartPeak() { __atomic_store_n(&windowPeak, net(), __ATOMIC_RELAXED); }
#else
bool HeapWindow::available() { return false; }
HeapWindow::HeapWindow() = default;
HeapWindow::~HeapWindow() = default;
int64_t HeapWindow::net() const { return 0; }
int64_t HeapWindow::peak() const { return 0; }
void HeapWindow::restartPeak() {}
#endif

}  // namespace tarvelin::bench
