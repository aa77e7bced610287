/*
 * Chooses calloc, VirtualAlloc or mmap at compile time, and both taking and releasing branch on
 * that one choice, so a block goes back to the source it came from.
 */
#include "ZeroedPages.h"

#include <new>

// Under AddressSanitizer the stores stay on its heap, where it sees a write
// past their end.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARVELIN_ZEROED_FROM_CALLOC 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__EMSCRIPTEN__) || \
    !(defined(_WIN32) || defined(__unix__) || defined(__APPLE__))
#define TARVELIN_ZEROED_FROM_CALLOC 1
#endif

#if defined(TARVELIN_ZEROED_FROM_CALLOC)
#include <cstdlib>
#elif defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#endif

namespace tarvelin {

void* takeZeroedPages(std::size_t bytes) {
#if defined(TARVELIN_ZEROED_FROM_CALLOC)
    void* p = std::calloc(bytes, 1);
#elif defined(_WIN32)
    void* p = VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
#else
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure as MAP_FAILED, which is not null, so without this the shared check
    // below would let it through as storage.
    if (p == MAP_FAILED) p = nullptr;
#endif
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

void releaseZeroedPages(void* p, std::size_t bytes) noexcept {
    if (p == nullptr) return;
#if defined(TARVELIN_ZEROED_FROM_CALLOC)
    (void)bytes;
    std::free(p);
#elif defined(_WIN32)
    (void)bytes;
    // MEM_RELEASE frees the whole reservation and requires a size of 0, whereas munmap needs the
    // length that was mapped.
    VirtualFree(p, 0, MEM_RELEASE);
#else
    munmap(p, bytes);
#endif
}

}  // namespace tarvelin
