// PublishedList — the list a node publishes, and the hooks that change it.
//
// One per node, beside its generator. Every front end of the node (the host
// binding, a program that drives the core directly) keeps what it publishes
// through this class, so the rules are written once:
// - start: resets the tree (resetTree); the published list is empty.
// - disable: the published list is empty; the tree is left as it is.
// - enable, stop: nothing changes.
// - execute: one frame step (the caller has set the five inputs); a
//   regeneration refills the list with the generator's list, otherwise the
//   list is kept as it stands, an emptied one included.
// - every execution publishes entries() as they stand after it.
// Each call says how the list changed, so a front end that keeps a form of its
// own redoes only that. generation() grows at every change (start, disable,
// refill): two publications of one generation hold the very same entries.
// Plain C++, no allocation; the generator must outlive this object.
#pragma once

#include "tarvelinPlugIn.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace tarvelin {

// The levels a published list of `entries` shows, told from the node's own
// count (its currLevels, root included), whatever numDiv is set since they
// grew: none before a level, and none for an empty list of more than the root
// alone (a disable emptied it, or no children were asked). The root alone is
// one level with no entry. Every front end tells a list's levels by this.
std::optional<uint64_t> levelsShown(int32_t nodeLevels, std::size_t entries);

struct NodeState;

class PublishedList {
public:
    enum class Change : uint8_t { kept, emptied, refilled };

    explicit PublishedList(tarvelinPlugIn& node) : node_(node) {}
    PublishedList(const PublishedList&) = delete;
    PublishedList& operator=(const PublishedList&) = delete;

    Change start();
    Change enable() { return Change::kept; }
    Change disable();
    Change stop() { return Change::kept; }
    Change execute(void* context);

    // What an execution publishes now, in list order.
    const Entry* data() const { return empty_ ? nullptr : node_.outputVertices.data(); }
    std::size_t size() const { return empty_ ? 0 : node_.outputVertices.size(); }
    bool empty() const { return size() == 0; }
    const Entry* begin() const { return data(); }
    const Entry* end() const { return data() + size(); }

    uint64_t generation() const { return generation_; }

private:
    friend NodeState saveState(const PublishedList&);
    friend void restoreState(PublishedList&, const NodeState&, const Entry*, const int32_t*,
                             std::size_t);

    tarvelinPlugIn& node_;
    bool empty_ = true;  // from a start or a disable until the next regeneration
    uint64_t generation_ = 0;
};

}  // namespace tarvelin
