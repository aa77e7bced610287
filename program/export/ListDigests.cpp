// The trace's digests, a list hashed once, see ListDigests.h.
#include "export/ListDigests.h"

#include "export/Trace.h"

#include <cstring>

namespace tarvelin::program {

uint64_t ListDigests::of(ListView s, bool sameEntries) {
    if (!started_) {
        digest_ = digest(hashed_);
        started_ = true;
    }
    if (sameEntries && s.size() == hashed_.size()) return digest_;
    // comparing bytes costs a fraction of hashing them
    if (s.size() == hashed_.size() &&
        (s.empty() || std::memcmp(s.data(), hashed_.data(), s.size() * sizeof(Entry)) == 0))
        return digest_;
    digest_ = digest(s);
    hashed_.assign(s.begin(), s.end());
    return digest_;
}

}  // namespace tarvelin::program
