// Saving and restoring a node's state, see NodeState.h.
#include "NodeState.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <iterator>

namespace tarvelin {

// Copies the scalar state, the growth array and the root transform; the vertices, list entries and
// index pairs are not copied here, and restoreState takes the last two as separate arrays.
NodeState saveState(const PublishedList& list) {
    const tarvelinPlugIn& n = list.node_;
    NodeState s;
    s.curlx = n.curlx;
    // The whole array is kept, not just the first currLevels values: a removed level stays at the
    // value its shrink ended on, and growth resumes from there when the level is added again.
    std::copy(std::begin(n.growth), std::end(n.growth), s.growth);
    s.currTM = n.currTM;
    s.currLevels = n.currLevels;
    s.cLevel = n.cLevel;
    s.prevLevels = n.prevLevels;
    s.delay = n.delay;
    s.f = n.f;
    s.minLen = n.minLen;
    s.numDiv = n.numDiv;
    s.addLevel = n.addLevel;
    s.removeLevel = n.removeLevel;
    s.updateVertices = n.updateVertices;
    s.currPos = n.currPos;
    s.currIndex = n.currIndex;
    s.inputs = {n.input_addLevel, n.input_removeLevel, n.input_aperture, n.input_delay,
                n.input_numDiv};
    s.path = n.path;
    s.regenerated = n.regenerated_;
    s.listEmptied = list.empty_;
    s.generation = list.generation_;
    return s;
}

void restoreState(PublishedList& list, const NodeState& s, const Entry* entries,
                  const int32_t* pairs, std::size_t count) {
    assert(count <= tarvelinPlugIn::kIndexCapacity);
    assert(s.listEmptied || count == static_cast<std::size_t>(s.currIndex));
    tarvelinPlugIn& n = list.node_;
    // the list first: the one step that could allocate, before any field
    // changes. An emptied list keeps the entries in its storage, as a start or
    // a disable leaves them, for a front end that still shows them.
    Entry* out = n.outputVertices.resizeForOverwrite(count);
    if (count > 0) std::memcpy(out, entries, count * sizeof(Entry));
    if (s.listEmptied) n.outputVertices.clear();
    if (count > 0) std::memcpy(n.i.data(), pairs, count * sizeof(int32_t));
    n.curlx = s.curlx;
    std::copy(std::begin(s.growth), std::end(s.growth), n.growth);
    n.currTM = s.currTM;
    n.currLevels = s.currLevels;
    n.cLevel = s.cLevel;
    n.prevLevels = s.prevLevels;
    n.delay = s.delay;
    n.f = s.f;
    n.minLen = s.minLen;
    n.numDiv = s.numDiv;
    n.addLevel = s.addLevel;
    n.removeLevel = s.removeLevel;
    n.updateVertices = s.updateVertices;
    n.currPos = s.currPos;
    n.currIndex = s.currIndex;
    n.setInputs(s.inputs);
    n.path = s.path;
    n.regenerated_ = s.regenerated;
    list.empty_ = s.listEmptied;
    list.generation_ = s.generation;
}

}  // namespace tarvelin
