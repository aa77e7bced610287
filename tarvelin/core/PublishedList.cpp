// The published list's rules, see PublishedList.h.
#include "PublishedList.h"

#include <algorithm>

namespace tarvelin {

std::optional<uint64_t> levelsShown(uint64_t segments, uint64_t numDiv) {
    const uint64_t n = std::min<uint64_t>(numDiv, tarvelinPlugIn::kMaxDivisions);
    if (n == 0) return std::nullopt;
    // With n = 3 and 12 segments, levels = 3 gives 2 * (3 + 9) = 24 entries and matches; zero
    // segments match at levels = 1.
    for (int32_t levels = 1; levels <= tarvelinPlugIn::kLevelCount; ++levels)
        if (fullListEntries(n, levels) == 2 * segments) return static_cast<uint64_t>(levels);
    return std::nullopt;
}

PublishedList::Change PublishedList::start() {
    node_.resetTree();
    empty_ = true;
    ++generation_;
    return Change::emptied;
}

PublishedList::Change PublishedList::disable() {
    // Only hides the entries: the node's outputVertices stays as it was.
    empty_ = true;
    ++generation_;
    return Change::emptied;
}

PublishedList::Change PublishedList::execute(void* context) {
    node_.stepFrame(context);
    // Returning before empty_ is cleared keeps an emptied list hidden through frames that
    // regenerate nothing.
    if (!node_.regenerated()) return Change::kept;
    empty_ = false;
    ++generation_;
    return Change::refilled;
}

}  // namespace tarvelin
