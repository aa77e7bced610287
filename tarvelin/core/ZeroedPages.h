// ZeroedPages — storage that reads as zero, taken straight from the system.
//
// A node's stores are tens of megabytes, of which a small tree uses a few
// pages. Fresh pages of the system are zero and cost nothing until touched,
// but an allocator's calloc may write its zeros anyway (mimalloc 2.0 does for
// large blocks): so the stores ask the system for their pages (mmap, or
// VirtualAlloc on Windows) and fall back to calloc where there is neither
// (WebAssembly, whose fresh memory is zero too; and under AddressSanitizer,
// which then sees a write past a store's end). A node then costs the memory
// its tree uses, and making one touches none of its stores.
#pragma once

#include <cstddef>

namespace tarvelin {

// `bytes` of zeroed storage, aligned for any type; throws std::bad_alloc
// when there is no room. Given back by releaseZeroedPages(p, bytes).
void* takeZeroedPages(std::size_t bytes);
void releaseZeroedPages(void* p, std::size_t bytes) noexcept;

}  // namespace tarvelin
