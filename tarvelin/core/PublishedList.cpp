// The published list's rules, see PublishedList.h.
#include "PublishedList.h"

namespace tarvelin {

std::optional<uint64_t> levelsShown(int32_t nodeLevels, std::size_t entries) {
    // With no entries, a count of 1 gives 1, but a count of 3 gives nullopt.
    if (nodeLevels <= 0 || (entries == 0 && nodeLevels > 1)) return std::nullopt;
    return static_cast<uint64_t>(nodeLevels);
}

PublishedList::Change PublishedList::start() {
    node_.resetTree();
    empty_ = true;
    ++generation_;
    return Change::emptied;
}

PublishedList::Change PublishedList::disable() {
    // Only this flag hides the entries; they stay in the node's outputVertices.
    empty_ = true;
    ++generation_;
    return Change::emptied;
}

PublishedList::Change PublishedList::execute(void* context) {
    node_.stepFrame(context);
    // Leaving before empty_ is cleared keeps an emptied list hidden through steps that regenerate
    // nothing.
    if (!node_.regenerated()) return Change::kept;
    empty_ = false;
    ++generation_;
    return Change::refilled;
}

}  // namespace tarvelin
