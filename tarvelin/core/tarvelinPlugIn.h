// tarvelinPlugIn — the host-independent tree generator.
//
// Two classes bear this name. This one is C++, tarvelin::tarvelinPlugIn (the
// namespace tells it apart wherever both are seen); the plug-in class that the
// host loads is the Objective-C class tarvelinPlugIn, global, in
// tarvelin/host/tarvelinPlugIn.h, and each of its nodes owns one of these.
//
// One object is one node. It grows and prunes a branching tree one level per
// frame and keeps the tree's segments as an ordered vertex list, two entries
// per segment (child end, then parent end), each entry (x, y, z, 1.0).
//
// What a caller may rely on:
// - Construction allocates the vertex store `pos` (1,500,000 vertices), the
//   index store `i` (3,000,000 integers) and room for the longest list the
//   clamps allow (3^13 - 3 entries) once; neither store is ever written past
//   its end. No frame allocates: only a list made by driving `branch` beyond
//   three divisions can outgrow the room, and a rebuild while someone holds
//   the list's storage (VertexList::hold) writes into new storage, made
//   beforehand by VertexList::prepareWrite for a caller that must not fail
//   midway.
// - `resetTree` starts over without a tree and with an empty list; call it
//   before the first frame.
// - `stepFrame` is one frame: it samples the five `input_*` values (set them
//   before the call), steps the levels and the growth, and regenerates the tree
//   and `outputVertices` only when a growth value was stepped and a level
//   exists. `regenerated()` tells whether the last frame did so; otherwise the
//   list, the stores and their counters are exactly as the last regeneration
//   left them.
// - After a regeneration `currIndex` = 2 × (`currPos` − 1) and
//   `outputVertices` has `currIndex` entries, entry k showing `pos[i[k]]`
//   (the same values as below: a NaN may differ in sign).
// - The context handed to `stepFrame` and `branch` is never read.
// - Numbers: every stored value is what glm's single-precision operations
//   give in the generator's written order, the rotations' sines and cosines
//   correctly rounded (SineCosine.h, not the platform's maths library), bit
//   for bit (the sign of a zero included), on both paths, with any compiler,
//   optimisation level, target (-march) or platform that keeps IEEE
//   arithmetic: no fast math and no contraction (-ffp-contract=off), as this
//   build sets. A NaN is promised
//   only as a NaN: IEEE 754 leaves the sign and payload of a NaN result open,
//   and instruction sets, compilers and the two paths choose differently
//   (x86 makes ffc00000, arm64 7fc00000, and which operand's NaN an addition
//   passes on is the compiler's choice: g++ -O2 and -O3 already differ).
//   Compare with every NaN taken as one.
//
// The fields are public and in this declared order so that a binding, a test
// or a tool can read the whole state; only the operations below change it,
// and restoreState (NodeState.h), which holds every field but the stores and
// the list: a new field goes there too.
#pragma once

#include "Types.h"

#include <cstdint>

namespace tarvelin {

// Entries of the list of a full tree: two per segment, divisions^1 + ... +
// divisions^(levels - 1) segments.
constexpr std::size_t fullListEntries(std::size_t divisions, int32_t levels) {
    std::size_t segments = 0, atLevel = 1;
    for (int32_t v = 1; v < levels; ++v) segments += atLevel *= divisions;
    return 2 * segments;
}

class PublishedList;
struct NodeState;

class tarvelinPlugIn {
public:
    static constexpr int32_t kLevelCount = 13;              // levels 0 to 12
    static constexpr int32_t kMaxDivisions = 3;             // children per branch point
    static constexpr std::size_t kPosCapacity = 1500000;    // vertices
    static constexpr std::size_t kIndexCapacity = 3000000;  // indices, in pairs
    // A level's length over its parent's: f after the start reset, and the
    // tube mesh's narrowing from a segment's parent end to its child end.
    static constexpr double kTaper = 0.70710677;

    // How a regeneration computes the tree. Both give the same values (see
    // Numbers above); the literal path spells out every glm call per vertex
    // and is the reference.
    enum class Path : uint8_t { fast, literal };

    // the longest list the clamps allow, 1,594,320 entries
    static constexpr std::size_t kListCapacity = fullListEntries(kMaxDivisions, kLevelCount);

    tarvelinPlugIn() { outputVertices.reserve(kListCapacity); }
    tarvelinPlugIn(const tarvelinPlugIn&) = delete;
    tarvelinPlugIn& operator=(const tarvelinPlugIn&) = delete;

    // --- state, in declared order ---------------------------------------
    float curlx = 0.0f;                     // tilt from the parent's direction, degrees
    float growth[kLevelCount] = {};         // per-level length factor
    FixedStore<Vertex, kPosCapacity> pos;   // slot 0 is the root
    Transform currTM{1.0f};                 // root transform
    FixedStore<int32_t, kIndexCapacity> i;  // (child, parent) pairs
    int32_t currLevels = 0;                 // levels wanted, root included: 0..13
    int32_t cLevel = 0;                     // level counter of the frame step
    int32_t prevLevels = 0;                 // level count before the last step
    float delay = 0.0f;                     // easing divisor: delay input + 0.1
    float f = 0.0f;                         // length factor per level
    float minLen = 0.0f;                    // length cut-off
    int32_t numDiv = 0;                     // children per branch point, 0..kMaxDivisions
    bool addLevel = false;                  // sampled add-level input
    bool removeLevel = false;               // sampled remove-level input
    bool updateVertices = false;            // an easing step was applied this frame
    int32_t currPos = 0;                    // vertices in use / next free slot
    int32_t currIndex = 0;                  // indices in use / next free entry
    VertexList outputVertices;              // core form of the vertex list

    // --- inputs, sampled by stepFrame, named after the host's ports ------
    bool input_addLevel = false;
    bool input_removeLevel = false;
    double input_aperture = 0.0;  // radians
    double input_delay = 0.0;
    uint64_t input_numDiv = 0;

    Path path = Path::fast;

    // --- operations -------------------------------------------------------
    // Sets the five input_* values, for the next stepFrame.
    void setInputs(const FrameInputs& in) {
        input_addLevel = in.addLevel;
        input_removeLevel = in.removeLevel;
        input_aperture = in.aperture;
        input_delay = in.delay;
        input_numDiv = in.numDiv;
    }
    // Start reset: no levels, no growth, f = kTaper in single precision, minLen = 0.
    void resetTree();
    // Sets all kLevelCount growth factors to 0.
    void initGrowth();
    // Adds one level while addLevel (up to kLevelCount), else removes one while
    // removeLevel (down to 0); records the old count in prevLevels.
    void stepLevels();
    // One easing step of every growing level and of a shrinking one, computed
    // in double precision; sets updateVertices when it stepped a value.
    void updateGrowth();
    // One frame; see the header comment.
    void stepFrame(void* context);
    // Emits every child of one branch point and, depth first, its subtree:
    // one vertex in pos and one (child, parent) pair in i per child. The
    // literal form, glm call by glm call. Once pos has no free slot left it
    // emits nothing more, so both counters stay consistent.
    void branch(void* context, float cLen, int32_t level, Transform tM, int32_t prevI);

    // Whether the last stepFrame regenerated the tree and the list.
    bool regenerated() const { return regenerated_; }

private:
    friend NodeState saveState(const PublishedList&);
    friend void restoreState(PublishedList&, const NodeState&, const Entry*, const int32_t*,
                             std::size_t);

    bool regenerated_ = false;
};

}  // namespace tarvelin
