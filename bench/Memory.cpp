/*
 * Counts what the process allocates at two levels and picks the allocator that new blocks come
 * from. The C++ operators add to process-wide counters and then call malloc; with heap tracking
 * built in, malloc is itself replaced here, so such a block passes through both layers. The
 * replacements choose by a flag when they make a block, but by its address when they resize or
 * free it, so the region has to be known before the flag is set. HeapWindow only opens and reads
 * the shared window figures.
 */
#include "Memory.h"

#include <dlfcn.h>
#include <malloc.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(TARVELIN_BENCH_MIMALLOC)
#include <mimalloc.h>
#endif

namespace {

// Relaxed atomics: the benchmarks are single-threaded, but the library may
// start a thread of its own.
struct Counters {
    // The alignment also rounds the struct up to 64 bytes, so both counters sit in one block that
    // no other variable shares.
    __attribute__((aligned(64))) uint64_t calls = 0;
    uint64_t bytes = 0;
};
Counters counters;

void* allocate(std::size_t n) {
    __atomic_fetch_add(&counters.calls, 1, __ATOMIC_RELAXED);
    __atomic_fetch_add(&counters.bytes, n, __ATOMIC_RELAXED);
    // malloc(0) may return null, which would look like a failure here, while operator new has to
    // return a real pointer. A request for 0 bytes thus counts as one call and 0 bytes.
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
            // strtoull skips the blanks after the name and stops at the unit: "VmRSS:   1234 kB"
            // gives 1234, returned as 1,263,616. A name that is not found leaves 0.
            kb = std::strtoull(line + len, nullptr, 10);
            break;
        }
    }
    std::fclose(f);
    return kb * 1024;
}

// Heap tracking: replacements of the C allocator that hand every call to the
// allocator in use (glibc's own functions, or mimalloc's) and, while a window
// is open, count usable bytes. A block goes back to the allocator that made
// it, told by its address: mimalloc's blocks all lie in one region reserved
// for it (and it is told to take no memory from anywhere else).
#if defined(TARVELIN_BENCH_HEAP_TRACKING)
bool windowOpen = false;
// Signed, because a block made before the window opened may be freed inside it and take the net
// below zero.
int64_t windowNet = 0;
int64_t windowPeak = 0;

inline void counted(int64_t delta) {
    const int64_t now = __atomic_add_fetch(&windowNet, delta, __ATOMIC_RELAXED);
    int64_t peak = __atomic_load_n(&windowPeak, __ATOMIC_RELAXED);
    // A failed exchange reloads peak, so the loop ends once this thread has stored its value or
    // another has stored one at least as large. With net 90 and peak 100, a delta of 30 makes both
    // 120.
    while (now > peak && !__atomic_compare_exchange_n(&windowPeak, &peak, now, true,
                                                      __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {
    }
}
inline bool tracking() { return __atomic_load_n(&windowOpen, __ATOMIC_RELAXED); }
#endif

#if defined(TARVELIN_BENCH_MIMALLOC)
constexpr std::size_t kRegionBytes = std::size_t{64} << 30;  // address space only
constexpr std::size_t kRegionAlign = std::size_t{64} << 20;  // above mimalloc's segment alignment
uintptr_t regionStart = 0;                                   // 0: not reserved yet
bool useMimalloc = false;

inline bool fromMimalloc(const void* p) {
    // One unsigned comparison checks both ends: an address below the region wraps to a huge
    // difference. Without the test for 0, null and low addresses would pass while nothing is
    // reserved.
    return reinterpret_cast<uintptr_t>(p) - regionStart < kRegionBytes && regionStart != 0;
}
inline bool newFromMimalloc() { return __atomic_load_n(&useMimalloc, __ATOMIC_RELAXED); }

// The region mimalloc makes every block in; false when it cannot be had.
bool reserveRegion() {
    if (regionStart != 0) return true;
    // The extra kRegionAlign bytes leave room for a full region after its start is rounded up.
    void* base = mmap(nullptr, kRegionBytes + kRegionAlign, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (base == MAP_FAILED) return false;
    // Rounds up to a multiple of 64 MiB: a base of 0x7f0001000000 gives 0x7f0004000000.
    const uintptr_t start =
        (reinterpret_cast<uintptr_t>(base) + kRegionAlign - 1) & ~(kRegionAlign - 1);
    mi_option_enable(mi_option_limit_os_alloc);
    if (!mi_manage_os_memory(reinterpret_cast<void*>(start), kRegionBytes, true, false, true, -1))
        return false;
    // Set only on success, so after a failure no address is taken for mimalloc's and a later call
    // tries again.
    regionStart = start;
    return true;
}
#else
inline bool fromMimalloc(const void*) { return false; }
inline bool newFromMimalloc() { return false; }
#endif

}  // namespace

#if defined(TARVELIN_BENCH_HEAP_TRACKING)
extern "C" {
// glibc's allocator under its internal names: calling malloc or free from their own replacements
// would recurse.
void* __libc_malloc(std::size_t);
void __libc_free(void*);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void* __libc_valloc(std::size_t);
void* __libc_pvalloc(std::size_t);
}

namespace {

#if defined(TARVELIN_BENCH_MIMALLOC)
// glibc's malloc_usable_size, which this file replaces as well; found before
// main (see inPlace), never while a window counts.
std::size_t glibcUsable(void* p) {
    using Usable = std::size_t (*)(void*);
    static Usable usable = nullptr;
    if (usable == nullptr) {
        // RTLD_NOLOAD yields a handle only to the libc already loaded, and a search through that
        // handle finds glibc's function, not the replacement of the same name.
        void* libc = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
        usable =
            libc != nullptr ? reinterpret_cast<Usable>(dlsym(libc, "malloc_usable_size")) : nullptr;
        if (usable == nullptr) std::abort();
    }
    return usable(p);
}

inline std::size_t usableSize(void* p) {
    if (fromMimalloc(p)) return mi_usable_size(p);
    return p == nullptr ? 0 : glibcUsable(p);
}
#else
inline std::size_t usableSize(void* p) { return malloc_usable_size(p); }
#endif
inline int64_t usable(void* p) { return static_cast<int64_t>(usableSize(p)); }
inline void* made(void* p) {
    // Counts the usable size, not the size asked for, since free can learn only the former: what
    // is added here is what is subtracted there.
    if (p != nullptr && tracking()) counted(usable(p));
    return p;
}

#if defined(TARVELIN_BENCH_MIMALLOC)
// A conditional, so only the chosen call is evaluated; without mimalloc the macro drops its first
// argument, and the mi_ names need not exist.
#define TARVELIN_ROUTE(mimallocCall, glibcCall) (newFromMimalloc() ? (mimallocCall) : (glibcCall))
#else
#define TARVELIN_ROUTE(mimallocCall, glibcCall) (glibcCall)
#endif

}  // namespace

extern "C" {
void* malloc(std::size_t n) noexcept {
    return made(TARVELIN_ROUTE(mi_malloc(n), __libc_malloc(n)));
}
void* calloc(std::size_t k, std::size_t n) noexcept {
    return made(TARVELIN_ROUTE(mi_calloc(k, n), __libc_calloc(k, n)));
}
void* memalign(std::size_t a, std::size_t n) noexcept {
    return made(TARVELIN_ROUTE(mi_memalign(a, n), __libc_memalign(a, n)));
}
void* aligned_alloc(std::size_t a, std::size_t n) noexcept { return memalign(a, n); }
void* valloc(std::size_t n) noexcept {
    return made(TARVELIN_ROUTE(mi_valloc(n), __libc_valloc(n)));
}
void* pvalloc(std::size_t n) noexcept {
    return made(TARVELIN_ROUTE(mi_pvalloc(n), __libc_pvalloc(n)));
}
int posix_memalign(void** out, std::size_t a, std::size_t n) noexcept {
    // 24 is a multiple of 8, but 24 & 23 is 16, so it is refused. On an error *out is not written.
    if (a % sizeof(void*) != 0 || (a & (a - 1)) != 0) return EINVAL;
    void* p = memalign(a, n);
    if (p == nullptr) return ENOMEM;
    *out = p;
    return 0;
}
void free(void* p) noexcept {
    if (p == nullptr) return;
    // The size must be read before the block is given back.
    if (tracking()) counted(-usable(p));
#if defined(TARVELIN_BENCH_MIMALLOC)
    if (fromMimalloc(p)) return mi_free(p);
#endif
    __libc_free(p);
}
void* realloc(void* p, std::size_t n) noexcept {
    if (p == nullptr) return malloc(n);
    // Read first, because p may no longer exist after the call.
    const int64_t before = tracking() ? usable(p) : 0;
#if defined(TARVELIN_BENCH_MIMALLOC)
    // A block is resized by the allocator that made it, even while the other one is in use.
    void* q = fromMimalloc(p) ? mi_realloc(p, n) : __libc_realloc(p, n);
#else
    void* q = __libc_realloc(p, n);
#endif
    // Null for a size of 0 is no failure: the block was freed, and its whole size is subtracted
    // below.
    if (q == nullptr && n != 0) return nullptr;  // p is left as it was
    // One difference for the whole move, so a peak does not include the moment when old and new
    // block both exist.
    if (tracking()) counted((q != nullptr ? usable(q) : 0) - before);
    return q;
}
void* reallocarray(void* p, std::size_t k, std::size_t n) noexcept {
    std::size_t bytes;
    // A wrapped product could be 0, which realloc may take as a request to free p. Here p stays
    // untouched.
    if (__builtin_mul_overflow(k, n, &bytes)) {
        errno = ENOMEM;
        return nullptr;
    }
    return realloc(p, bytes);
}
#if defined(TARVELIN_BENCH_MIMALLOC)
std::size_t malloc_usable_size(void* p) noexcept { return usableSize(p); }
#endif
}
#endif

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
// These go through std::free because allocate() uses std::malloc; the sizes given to the sized
// forms are not needed.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace tarvelin::bench {

AllocationCount allocations() {
    // Two separate loads: if another thread allocates between them, the pair may not match.
    return {__atomic_load_n(&counters.calls, __ATOMIC_RELAXED),
            __atomic_load_n(&counters.bytes, __ATOMIC_RELAXED)};
}

std::size_t heapInUse() {
    const struct mallinfo2 m = mallinfo2();
    // Large blocks that glibc maps on their own appear only in hblkhd, so both are added.
    // mimalloc's blocks are in neither.
    return m.uordblks + m.hblkhd;
}

std::size_t blockBytes(const void* p) { return malloc_usable_size(const_cast<void*>(p)); }

std::size_t residentBytes() { return statusField("VmRSS:"); }
std::size_t peakResidentBytes() { return statusField("VmHWM:"); }

bool hasAllocator(Allocator a) {
#if defined(TARVELIN_BENCH_MIMALLOC)
    return a == Allocator::system || a == Allocator::mimalloc;
#else
    return a == Allocator::system;
#endif
}

Allocator allocatorInUse() { return newFromMimalloc() ? Allocator::mimalloc : Allocator::system; }

bool useAllocator(Allocator a) {
    if (!hasAllocator(a)) return false;
#if defined(TARVELIN_BENCH_MIMALLOC)
    // The region comes first, so that no mimalloc block exists before free can recognise it. On
    // failure the allocator in use stays.
    if (a == Allocator::mimalloc && !reserveRegion()) return false;
    __atomic_store_n(&useMimalloc, a == Allocator::mimalloc, __ATOMIC_RELAXED);
#endif
    return true;
}

const char* allocatorName(Allocator a) { return a == Allocator::mimalloc ? "mimalloc" : "system"; }

bool resetPeakResident() {
    std::FILE* f = std::fopen("/proc/self/clear_refs", "w");
    if (f == nullptr) return false;
    const bool ok = std::fputs("5", f) >= 0;
    // The text is buffered and may reach the kernel only at fclose, so its result counts too. It
    // stands first so that the file is closed even when fputs failed.
    return std::fclose(f) == 0 && ok;
}

#if defined(TARVELIN_BENCH_MIMALLOC)
namespace {
// Both allocators side by side work only when the names of the malloc family
// and of the C++ operators resolve to this file and to glibc and libstdc++,
// none to mimalloc's own replacements (the link order sees to it): checked
// before main, and the build's allocator put in use.
bool inPlace() {
    const char* const names[] = {"malloc",
                                 "free",
                                 "realloc",
                                 "__libc_malloc",
                                 "__libc_free",
                                 "malloc_usable_size",
                                 "_Znwm",
                                 "_ZdlPv",
                                 "_ZnwmSt11align_val_t",
                                 "_ZdlPvSt11align_val_t",
                                 "_ZnwmRKSt9nothrow_t"};
    for (const char* name : names) {
        Dl_info info{};
        void* found = dlsym(RTLD_DEFAULT, name);
        // The name is searched for in the whole path of the object that holds the symbol,
        // directories included. A symbol that cannot be located fails as well.
        if (found == nullptr || dladdr(found, &info) == 0 || info.dli_fname == nullptr ||
            std::strstr(info.dli_fname, "mimalloc") != nullptr) {
            std::fprintf(stderr, "tarvelin-bench: %s is not the C library's or this program's\n",
                         name);
            return false;
        }
    }
    // Called only to fill the cached pointer; the result for null is not used.
    glibcUsable(nullptr);
    return true;
}
struct BuildAllocator {
    BuildAllocator() {
        // Blocks made by earlier initialisers came from glibc and still return there, as the flag
        // starts out false.
        if (!inPlace() || !useAllocator(Allocator::mimalloc)) std::abort();
    }
} buildAllocator;
}  // namespace
#endif

#if defined(TARVELIN_BENCH_HEAP_TRACKING)
bool HeapWindow::available() { return true; }
HeapWindow::HeapWindow() {
    // Zeroed before the window opens; the other way round, calls already counted could be wiped.
    windowNet = 0;
    windowPeak = 0;
    __atomic_store_n(&windowOpen, true, __ATOMIC_RELAXED);
}
HeapWindow::~HeapWindow() { __atomic_store_n(&windowOpen, false, __ATOMIC_RELAXED); }
int64_t HeapWindow::net() const { return __atomic_load_n(&windowNet, __ATOMIC_RELAXED); }
int64_t HeapWindow::peak() const { return __atomic_load_n(&windowPeak, __ATOMIC_RELAXED); }
// Restarts from the current net, not from 0: with net 300 and peak 900, the peak becomes 300.
void HeapWindow::restartPeak() { __atomic_store_n(&windowPeak, net(), __ATOMIC_RELAXED); }
#else
// Without tracking the members still exist, so callers build unchanged and ask available() whether
// a 0 was measured.
bool HeapWindow::available() { return false; }
HeapWindow::HeapWindow() = default;
HeapWindow::~HeapWindow() = default;
int64_t HeapWindow::net() const { return 0; }
int64_t HeapWindow::peak() const { return 0; }
void HeapWindow::restartPeak() {}
#endif

}  // namespace tarvelin::bench
