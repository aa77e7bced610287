#include "FastGenerator.h"

#include "Angles.h"
#include "Rotation.h"
#include "tarvelinPlugIn.h"

#include <glm/geometric.hpp>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstring>

// Four SSE2 lanes where the target has them, unless the build asks for the
// portable form (TARVELIN_FAST_SSE2=OFF), which is what arm64 runs: glm's
// vec4 arithmetic, the same IEEE operations lane by lane.
#if defined(__SSE2__) && !defined(TARVELIN_PORTABLE_LANES)
#define TARVELIN_SSE2_LANES 1
#include <emmintrin.h>
#endif

namespace tarvelin {
namespace detail {
namespace {

// Four single-precision lanes; each operation is the IEEE operation per lane,
// exactly as glm's vec4 arithmetic.
#if defined(TARVELIN_SSE2_LANES)
struct V4 {
    __m128 v;
};
inline V4 splat(float s) { return {_mm_set1_ps(s)}; }
inline V4 mul(V4 a, V4 b) { return {_mm_mul_ps(a.v, b.v)}; }
inline V4 add(V4 a, V4 b) { return {_mm_add_ps(a.v, b.v)}; }
inline V4 load(const Vertex& p) { return {_mm_loadu_ps(&p.x)}; }
// x, y, z of a, w exactly 1
inline V4 entryOf(V4 a) {
    const __m128 keepXyz = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
    return {_mm_or_ps(_mm_and_ps(a.v, keepXyz), _mm_set_ps(1.0f, 0.0f, 0.0f, 0.0f))};
}
#else
using V4 = Vertex;
inline V4 splat(float s) { return V4(s); }
inline V4 mul(V4 a, V4 b) { return a * b; }
inline V4 add(V4 a, V4 b) { return a + b; }
inline V4 load(const Vertex& p) { return p; }
inline V4 entryOf(V4 a) { return V4(a.x, a.y, a.z, 1.0f); }
#endif

// Where a generation writes: the three stores, front to back, one vertex,
// one index pair and two list entries per child. (Streaming stores past the
// caches were tried and were slower here.)
struct Sink {
    Vertex* pos;
    int32_t* idx;
    Entry* list;

    void put(int32_t slot, int32_t index, V4 v, V4 childEntry, V4 parentEntry,
             int32_t prevI) const {
#if defined(TARVELIN_SSE2_LANES)
        _mm_storeu_ps(&pos[slot].x, v.v);
        _mm_storeu_ps(&list[index].x, childEntry.v);
        _mm_storeu_ps(&list[index + 1].x, parentEntry.v);
#else
        pos[slot] = v;
        list[index] = Entry{childEntry.x, childEntry.y, childEntry.z, childEntry.w};
        list[index + 1] = Entry{parentEntry.x, parentEntry.y, parentEntry.z, parentEntry.w};
#endif
        idx[index] = slot;
        idx[index + 1] = prevI;
    }
};

// The 3×3 part of a rotation, formed as the literal path's rotate forms it.
using Rotation3 = RotationEntries;

bool allFinite(const Rotation3& r) {
    for (const auto& column : r.m)
        for (float v : column)
            if (!std::isfinite(v)) return false;
    return true;
}

// Each entry splatted over four lanes.
struct Rotation {
    V4 r[3][3];
};

Rotation splatted(const Rotation3& m) {
    Rotation r;
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) r.r[a][b] = splat(m.m[a][b]);
    return r;
}

struct Columns {
    V4 c[4];
};

constexpr int kMaxDivisions = tarvelinPlugIn::kMaxDivisions;

struct Generation {
    Sink sink;
    int32_t currPos;
    int32_t currIndex;
    int32_t numDiv;
    int32_t emitLevels;  // levels 1 .. emitLevels-1 are emitted
    Rotation spin[kMaxDivisions];
    Rotation tilt;
    V4 h[tarvelinPlugIn::kLevelCount];  // segment length of each level
    V4 zero, one;
};

// Emits one child; returns false once pos has no free slot left after it.
//
// The capacity guard (this result and full()) never fires here: the fast path
// runs with at most three divisions (asserted in generateFast) and 13 levels,
// at most 797,161 vertices of pos's 1,500,000 slots. It mirrors the literal
// `branch`, which a caller can drive past the clamps, so that both paths
// would stop alike.
inline bool emit(Generation& gen, V4 v, V4 childEntry, V4 parentEntry, int32_t prevI) {
    gen.sink.put(gen.currPos, gen.currIndex, v, childEntry, parentEntry, prevI);
    gen.currIndex += 2;
    gen.currPos += 1;
    return static_cast<std::size_t>(gen.currPos) <= tarvelinPlugIn::kPosCapacity - 1;
}

inline bool full(const Generation& gen) {
    return static_cast<std::size_t>(gen.currPos) >= tarvelinPlugIn::kPosCapacity;
}

// --- every product of the literal path ------------------------------------
// For rotations with a non-finite entry: there a product by one of their
// zeros is NaN, not zero, and has to stay.

// m × R with R's fourth column that of the identity, as glm::rotate sums it.
inline Columns rotated(const Columns& m, const Rotation& r) {
    Columns out;
    for (int k = 0; k < 3; ++k)
        out.c[k] = add(add(mul(m.c[0], r.r[k][0]), mul(m.c[1], r.r[k][1])), mul(m.c[2], r.r[k][2]));
    out.c[3] = m.c[3];
    return out;
}

void descendEvery(Generation& gen, const Columns& base, V4 parentEntry, int32_t level,
                  int32_t prevI) {
    const V4 h = gen.h[level];
    for (int32_t d = 0; d < gen.numDiv; ++d) {
        // guard: never fires within the clamps (see emit)
        if (full(gen)) return;

        // spin about the parent's direction, then tilt away from it
        Columns m = rotated(rotated(base, gen.spin[d]), gen.tilt);
        // translate along the tilted direction
        m.c[3] =
            add(add(add(mul(m.c[0], gen.zero), mul(m.c[1], h)), mul(m.c[2], gen.zero)), m.c[3]);
        // the vertex: m × (0, 0, 0, 1)
        const V4 v = add(add(mul(m.c[0], gen.zero), mul(m.c[1], gen.zero)),
                         add(mul(m.c[2], gen.zero), mul(m.c[3], gen.one)));

        const int32_t slot = gen.currPos;
        const V4 entry = entryOf(v);
        if (!emit(gen, v, entry, parentEntry, prevI)) continue;
        if (level + 1 < gen.emitLevels) descendEvery(gen, m, entry, level + 1, slot);
    }
}

// --- products by exact zeros dropped ----------------------------------------
// With finite rotations every column of every transform is finite (the root
// is the identity and each rotation keeps the columns' lengths), so a product
// of a column by an exact zero is a zero and adding it changes a sum at most
// in the sign of a zero. The same holds for the zeros of the translation and
// of the point (0, 0, 0, 1); the product by its 1 is exact. What remains is
// every other product of the literal path, in its order:
//   spin Ry (zeros at [0][1], [1][0], [1][2], [2][1]):
//     a0 = m0·r00 + m2·r02   a1 = m1·r11   a2 = m0·r20 + m2·r22
//   tilt Rz (zeros at [0][2], [1][2], [2][0], [2][1]):
//     b0 = a0·r00 + a1·r01   b1 = a0·r10 + a1·r11   b2 = a2·r22
//   translate by (0, h, 0), and the vertex is that fourth column:
//     v = b1·h + m3

struct SparseChild {
    V4 a0, a1;
};

inline SparseChild spun(const Columns& m, const Rotation& ry) {
    return {add(mul(m.c[0], ry.r[0][0]), mul(m.c[2], ry.r[0][2])), mul(m.c[1], ry.r[1][1])};
}

inline V4 tiltedY(const SparseChild& a, const Rotation& rz) {
    return add(mul(a.a0, rz.r[1][0]), mul(a.a1, rz.r[1][1]));
}

// The last level: only the vertices, no transform is handed down.
void leavesSparse(Generation& gen, const Columns& base, V4 parentEntry, int32_t level,
                  int32_t prevI) {
    const V4 h = gen.h[level];
    for (int32_t d = 0; d < gen.numDiv; ++d) {
        if (full(gen)) return;
        const SparseChild a = spun(base, gen.spin[d]);
        const V4 v = add(mul(tiltedY(a, gen.tilt), h), base.c[3]);
        emit(gen, v, entryOf(v), parentEntry, prevI);
    }
}

void descendSparse(Generation& gen, const Columns& base, V4 parentEntry, int32_t level,
                   int32_t prevI) {
    assert(level + 1 < gen.emitLevels);  // the last level is leavesSparse's
    const V4 h = gen.h[level];
    for (int32_t d = 0; d < gen.numDiv; ++d) {
        // guard: never fires within the clamps (see emit)
        if (full(gen)) return;

        const Rotation& ry = gen.spin[d];
        const Rotation& rz = gen.tilt;
        const SparseChild a = spun(base, ry);
        Columns m;
        m.c[0] = add(mul(a.a0, rz.r[0][0]), mul(a.a1, rz.r[0][1]));
        m.c[1] = tiltedY(a, rz);
        m.c[2] = mul(add(mul(base.c[0], ry.r[2][0]), mul(base.c[2], ry.r[2][2])), rz.r[2][2]);
        m.c[3] = add(mul(m.c[1], h), base.c[3]);

        const int32_t slot = gen.currPos;
        const V4 v = m.c[3];
        const V4 entry = entryOf(v);
        if (!emit(gen, v, entry, parentEntry, prevI)) continue;
        if (level + 2 < gen.emitLevels) {
            descendSparse(gen, m, entry, level + 1, slot);
        } else {
            leavesSparse(gen, m, entry, level + 1, slot);
        }
    }
}

// The exact zeros that descendSparse drops, and finite entries everywhere.
bool sparseHolds(const Rotation3* spin, int32_t numDiv, const Rotation3& tilt) {
    for (int32_t d = 0; d < numDiv; ++d) {
        const Rotation3& r = spin[d];
        if (!allFinite(r) || r.m[0][1] != 0.0f || r.m[1][0] != 0.0f || r.m[1][2] != 0.0f ||
            r.m[2][1] != 0.0f)
            return false;
    }
    return allFinite(tilt) && tilt.m[0][2] == 0.0f && tilt.m[1][2] == 0.0f &&
           tilt.m[2][0] == 0.0f && tilt.m[2][1] == 0.0f;
}

// The identity with +0 off the diagonal, bit for bit.
bool isIdentity(const Transform& m) {
    const Transform identity(1.0f);
    return std::memcmp(&m, &identity, sizeof m) == 0;
}

}  // namespace

void generateFast(tarvelinPlugIn& node) {
    assert(node.currPos == 1 && node.currIndex == 0);
    assert(node.numDiv <= kMaxDivisions);

    // which levels the cut-offs let through, and their segment lengths
    const int32_t levelLimit = std::max(node.prevLevels, node.currLevels);
    Generation gen;
    gen.emitLevels = 1;
    float len = 0.5f;
    float lengths[tarvelinPlugIn::kLevelCount] = {};
    for (int32_t v = 1; v < levelLimit; ++v) {
        len = len * node.f;
        if (!(len > node.minLen)) break;  // NaN counts as not greater
        lengths[v] = len;
        gen.emitLevels = v + 1;
    }

    // no level, or no division: nothing below the root
    node.outputVertices.clear();
    if (node.numDiv <= 0 || gen.emitLevels <= 1) return;

    gen.numDiv = node.numDiv;
    for (int32_t v = 1; v < gen.emitLevels; ++v) gen.h[v] = splat(lengths[v] * node.growth[v]);
    Rotation3 spin[kMaxDivisions];
    for (int32_t d = 0; d < gen.numDiv; ++d) {
        spin[d] = rotationEntries(degreesToRadians(spinAngle(gen.numDiv, d)), {0.0f, 1.0f, 0.0f});
        gen.spin[d] = splatted(spin[d]);
    }
    const Rotation3 tilt = rotationEntries(degreesToRadians(node.curlx), {0.0f, 0.0f, 1.0f});
    gen.tilt = splatted(tilt);
    gen.zero = splat(0.0f);
    gen.one = splat(1.0f);

    // room for every entry the levels can make, within the store's capacity
    std::size_t vertices = 0, perLevel = 1;
    for (int32_t v = 1; v < gen.emitLevels; ++v) {
        perLevel *= static_cast<std::size_t>(gen.numDiv);
        vertices += perLevel;
    }
    vertices = std::min(vertices, tarvelinPlugIn::kPosCapacity - 1);
    Entry* list = node.outputVertices.resizeForOverwrite(2 * vertices);
    gen.sink = Sink{node.pos.data(), node.i.data(), list};
    gen.currPos = node.currPos;
    gen.currIndex = node.currIndex;

    Columns root;
    for (int k = 0; k < 4; ++k) root.c[k] = load(node.currTM[k]);
    const V4 rootEntry = entryOf(load(node.pos[0]));
    // the sparse form's finite columns start from a finite root
    if (isIdentity(node.currTM) && sparseHolds(spin, gen.numDiv, tilt)) {
        if (gen.emitLevels > 2) {
            descendSparse(gen, root, rootEntry, 1, 0);
        } else {
            leavesSparse(gen, root, rootEntry, 1, 0);
        }
    } else {
        descendEvery(gen, root, rootEntry, 1, 0);
    }

    node.currPos = gen.currPos;
    node.currIndex = gen.currIndex;
    node.outputVertices.truncate(static_cast<std::size_t>(gen.currIndex));
}

}  // namespace detail
}  // namespace tarvelin
