// NodeState — a node's state apart from its two stores and its list, to save
// and restore a node (a checkpoint, see tarvelin/session/Session.h).
//
// It is every field of the generator that a later frame or a later call
// reads (the growth factors, the level counts, the counters, the sampled
// inputs, the regeneration flag) and the published list's own state (emptied
// or not, its generation). The stores and the list are not in it, on purpose:
// - the vertex store `pos` is never read back: a regeneration writes it from
//   slot 0 before reading any slot, and the list is gathered when it is made;
// - the list is what the node last published, which a front end already
//   keeps; an emptied list is never read again (a regeneration refills it
//   before it is published again);
// - of the index store, only the pairs of the list last handed out are read
//   (its entries' levels), the first entries of the list's own length.
// So restoring takes the state, plus that list and its index pairs.
// Plain C++, no host type.
#pragma once

#include "PublishedList.h"
#include "tarvelinPlugIn.h"

#include <cstddef>
#include <cstdint>

namespace tarvelin {

struct NodeState {
    float curlx = 0.0f;
    float growth[tarvelinPlugIn::kLevelCount] = {};
    Transform currTM{1.0f};
    int32_t currLevels = 0, cLevel = 0, prevLevels = 0;
    float delay = 0.0f, f = 0.0f, minLen = 0.0f;
    int32_t numDiv = 0;
    bool addLevel = false, removeLevel = false, updateVertices = false;
    int32_t currPos = 0, currIndex = 0;
    FrameInputs inputs;
    tarvelinPlugIn::Path path = tarvelinPlugIn::Path::fast;
    bool regenerated = false;
    // the published list's
    bool listEmptied = true;
    uint64_t generation = 0;
};

// The state of `list` and of its node.
NodeState saveState(const PublishedList& list);

// Puts `state` back into `list` and its node. `entries` and `pairs` are the
// first `count` entries and index pairs of the node's list when the state was
// saved (what was last handed out: the published list, or the list before an
// emptying start or disable); the list is taken back only when the state's
// list was not emptied, and then `count` is its length. Allocates nothing for
// a list of at most kListCapacity entries; `count` is at most kIndexCapacity.
void restoreState(PublishedList& list, const NodeState& state, const Entry* entries,
                  const int32_t* pairs, std::size_t count);

}  // namespace tarvelin
