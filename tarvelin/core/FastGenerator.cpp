#include "FastGenerator.h"

#include "Angles.h"
#include "tarvelinPlugIn.h"

#include <glm/geometric.hpp>

#include <algorithm>
#include <cassert>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarvelin {
namespace detail {
namespace {

// Four single-precision lanes; each operation is the IEEE operation per lane,
// exactly as glm's vec4 arithmetic.
#if defined(__SSE2__)
struct V4 {
    __m128 v;
};
inline V4 splat(float s) { return {_mm_set1_ps(s)}; }
inline V4 mul(V4 a, V4 b) { return {_mm_mul_ps(a.v, b.v)}; }
inline V4 add(V4 a, V4 b) { return {_mm_add_ps(a.v, b.v)}; }
inline V4 load(const Vertex& p) { return {_mm_loadu_ps(&p.x)}; }
inline void store(Vertex& p, V4 a) { _mm_storeu_ps(&p.x, a.v); }
inline void storeEntry(Entry& e, V4 a, V4 keepXyz, V4 oneW) {
    _mm_storeu_ps(&e.x, _mm_or_ps(_mm_and_ps(a.v, keepXyz.v), oneW.v));
}
#else
using V4 = Vertex;
inline V4 splat(float s) { return V4(s); }
inline V4 mul(V4 a, V4 b) { return a * b; }
inline V4 add(V4 a, V4 b) { return a + b; }
inline V4 load(const Vertex& p) { return p; }
inline void store(Vertex& p, V4 a) { p = a; }
inline void storeEntry(Entry& e, V4 a, V4, V4) { e = Entry{a.x, a.y, a.z, 1.0f}; }
#endif

// The 3×3 part of glm::rotate's rotation matrix for one angle and axis,
// formed as glm forms it, each entry splatted over four lanes.
struct Rotation {
    V4 r[3][3];
};

Rotation rotationOf(float angleRadians, glm::tvec3<float> axisIn) {
    const float c = std::cos(angleRadians);
    const float s = std::sin(angleRadians);
    const glm::tvec3<float> axis(glm::normalize(axisIn));
    const glm::tvec3<float> temp((1.0f - c) * axis);
    float m[3][3];
    m[0][0] = c + temp[0] * axis[0];
    m[0][1] = temp[0] * axis[1] + s * axis[2];
    m[0][2] = temp[0] * axis[2] - s * axis[1];
    m[1][0] = temp[1] * axis[0] - s * axis[2];
    m[1][1] = c + temp[1] * axis[1];
    m[1][2] = temp[1] * axis[2] + s * axis[0];
    m[2][0] = temp[2] * axis[0] + s * axis[1];
    m[2][1] = temp[2] * axis[1] - s * axis[0];
    m[2][2] = c + temp[2] * axis[2];
    Rotation r;
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) r.r[a][b] = splat(m[a][b]);
    return r;
}

struct Columns {
    V4 c[4];
};

// m × R with R's fourth column that of the identity, as glm::rotate sums it.
inline Columns rotated(const Columns& m, const Rotation& r) {
    Columns out;
    for (int k = 0; k < 3; ++k)
        out.c[k] = add(add(mul(m.c[0], r.r[k][0]), mul(m.c[1], r.r[k][1])), mul(m.c[2], r.r[k][2]));
    out.c[3] = m.c[3];
    return out;
}

constexpr int kMaxDivisions = 3;

struct Generation {
    Vertex* pos;
    int32_t* idx;
    Entry* list;
    int32_t currPos;
    int32_t currIndex;
    int32_t numDiv;
    int32_t emitLevels;  // levels 1 .. emitLevels-1 are emitted
    Rotation spin[kMaxDivisions];
    Rotation tilt;
    V4 h[tarvelinPlugIn::kLevelCount];  // segment length of each level
    V4 zero, one, keepXyz, oneW;
};

void descend(Generation& g, const Columns& base, V4 parent, int32_t level, int32_t prevI) {
    const V4 h = g.h[level];
    for (int32_t d = 0; d < g.numDiv; ++d) {
        // guard: no slot left in pos
        if (static_cast<std::size_t>(g.currPos) >= tarvelinPlugIn::kPosCapacity) return;

        // spin about the parent's direction, then tilt away from it
        Columns m = rotated(rotated(base, g.spin[d]), g.tilt);
        // translate along the tilted direction
        m.c[3] = add(add(add(mul(m.c[0], g.zero), mul(m.c[1], h)), mul(m.c[2], g.zero)), m.c[3]);
        // the vertex: m × (0, 0, 0, 1)
        const V4 v = add(add(mul(m.c[0], g.zero), mul(m.c[1], g.zero)),
                         add(mul(m.c[2], g.zero), mul(m.c[3], g.one)));

        const int32_t slot = g.currPos;
        store(g.pos[slot], v);
        g.idx[g.currIndex] = slot;
        g.idx[g.currIndex + 1] = prevI;
        storeEntry(g.list[g.currIndex], v, g.keepXyz, g.oneW);
        storeEntry(g.list[g.currIndex + 1], parent, g.keepXyz, g.oneW);
        g.currIndex += 2;
        g.currPos += 1;

        if (static_cast<std::size_t>(g.currPos) > tarvelinPlugIn::kPosCapacity - 1) continue;
        if (level + 1 < g.emitLevels) descend(g, m, v, level + 1, slot);
    }
}

}  // namespace

void generateFast(tarvelinPlugIn& node) {
    assert(node.currPos == 1 && node.currIndex == 0);
    assert(node.numDiv <= kMaxDivisions);

    // which levels the cut-offs let through, and their segment lengths
    const int32_t levelLimit = std::max(node.prevLevels, node.currLevels);
    Generation g;
    g.emitLevels = 1;
    float len = 0.5f;
    float lengths[tarvelinPlugIn::kLevelCount] = {};
    for (int32_t v = 1; v < levelLimit; ++v) {
        len = len * node.f;
        if (!(len > node.minLen)) break;  // NaN counts as not greater
        lengths[v] = len;
        g.emitLevels = v + 1;
    }

    // no level, or no division: nothing below the root
    node.outputVertices.clear();
    if (node.numDiv <= 0 || g.emitLevels <= 1) return;

    g.numDiv = node.numDiv;
    for (int32_t v = 1; v < g.emitLevels; ++v) g.h[v] = splat(lengths[v] * node.growth[v]);
    for (int32_t d = 0; d < g.numDiv; ++d)
        g.spin[d] = rotationOf(degreesToRadians(spinAngle(g.numDiv, d)), {0.0f, 1.0f, 0.0f});
    g.tilt = rotationOf(degreesToRadians(node.curlx), {0.0f, 0.0f, 1.0f});
    g.zero = splat(0.0f);
    g.one = splat(1.0f);
#if defined(__SSE2__)
    g.keepXyz = {_mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1))};
    g.oneW = {_mm_set_ps(1.0f, 0.0f, 0.0f, 0.0f)};
#endif

    // room for every entry the levels can make, within the store's capacity
    std::size_t vertices = 0, perLevel = 1;
    for (int32_t v = 1; v < g.emitLevels; ++v) {
        perLevel *= static_cast<std::size_t>(g.numDiv);
        vertices += perLevel;
    }
    vertices = std::min(vertices, tarvelinPlugIn::kPosCapacity - 1);
    g.list = node.outputVertices.resizeForOverwrite(2 * vertices);
    g.pos = node.pos.data();
    g.idx = node.i.data();
    g.currPos = node.currPos;
    g.currIndex = node.currIndex;

    Columns root;
    for (int k = 0; k < 4; ++k) root.c[k] = load(node.currTM[k]);
    descend(g, root, load(node.pos[0]), 1, 0);

    node.currPos = g.currPos;
    node.currIndex = g.currIndex;
    node.outputVertices.truncate(static_cast<std::size_t>(g.currIndex));
}

}  // namespace detail
}  // namespace tarvelin
