// The digest of each execution's list in a trace, a list hashed once: an
// execution that publishes the very entries of the one before, or entries
// with the very bytes of the list last hashed (a regeneration that gave the
// same tree), keeps the digest it had. A copy of the list last hashed is
// kept for that comparison, as the live host keeps the list it last sent.
#pragma once

#include <tarvelin/core/Snapshot.h>

#include <cstdint>

namespace tarvelin::program {

class ListDigests {
public:
    // The digest of `s`; `sameEntries` when it is the very list of the
    // execution before (Engine::sameEntries).
    uint64_t of(ListView s, bool sameEntries);

private:
    Snapshot hashed_;  // the list before the first execution is the empty one
    uint64_t digest_;
    bool started_ = false;
};

}  // namespace tarvelin::program
