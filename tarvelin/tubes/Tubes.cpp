// Tapered tubes per segment, see Tubes.h.
#include <tarvelin/tubes/Tubes.h>

#include <tarvelin/core/tarvelinPlugIn.h>

#include <cassert>
#include <cmath>

namespace tarvelin {
namespace {

constexpr double kTaper = tarvelinPlugIn::kTaper;  // a child level's length over its parent's
constexpr double kPi = 3.141592653589793;

struct Vec {
    double x, y, z;
};
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec operator*(double k, Vec a) { return {k * a.x, k * a.y, k * a.z}; }
double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Two unit vectors that make a right-handed frame (u, v, axis) with a unit
// axis, without a branch for all but one sign (Duff et al. 2017).
void perpendiculars(Vec n, Vec* u, Vec* v) {
    const double sign = std::copysign(1.0, n.z);
    const double a = -1.0 / (sign + n.z);
    const double b = n.x * n.y * a;
    *u = {1.0 + sign * n.x * n.x * a, sign * b, -sign * n.x};
    *v = {b, sign + n.y * n.y * a, -n.y};
}

TubeVertex vertex(Vec p, Vec n) {
    return {{static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)},
            {static_cast<float>(n.x), static_cast<float>(n.y), static_cast<float>(n.z)}};
}

bool finite(const TubeVertex& v) {
    for (int k = 0; k < 3; ++k)
        if (!std::isfinite(v.position[k]) || !std::isfinite(v.normal[k])) return false;
    return true;
}

}  // namespace

TubeMesh makeTubes(ListView s, const TubeOptions& options) {
    assert(options.sides >= kMinTubeSides && options.sides <= kMaxTubeSides);
    const int sides = options.sides;
    TubeMesh mesh;
    const std::size_t segments = s.size() / 2;
    mesh.vertices.reserve(tubeVertices(segments, sides));
    mesh.indices.reserve(3 * tubeTriangles(segments, sides));

    // the ring's directions, once for every tube
    std::vector<double> cosines(sides), sines(sides);
    for (int k = 0; k < sides; ++k) {
        cosines[k] = std::cos(2 * kPi * k / sides);
        sines[k] = std::sin(2 * kPi * k / sides);
    }

    // a tube's vertices: the side's rings at the parent end and at the child
    // end, then the caps' rings at the same points, each facing its own way
    std::vector<TubeVertex> ring(4 * sides);
    for (std::size_t k = 0; k + 1 < s.size(); k += 2) {
        const Entry &child = s[k], &parent = s[k + 1];
        if (!finitePoint(child) || !finitePoint(parent)) {
            ++mesh.leftOut;
            continue;
        }
        const Vec c{child.x, child.y, child.z}, p{parent.x, parent.y, parent.z};
        const Vec d = c - p;
        const double length = std::sqrt(dot(d, d));
        // guard: no direction to build a ring around
        if (!(length > 0) || !std::isfinite(length)) {
            ++mesh.leftOut;
            continue;
        }
        const Vec axis = (1 / length) * d;
        Vec u, v;
        perpendiculars(axis, &u, &v);
        const double r0 = options.radius * length, r1 = r0 * kTaper;
        // the side leans inward by the taper: its normal leans toward the tip
        const double lean = (r0 - r1) / length, scale = 1 / std::sqrt(1 + lean * lean);

        bool ok = true;
        for (int j = 0; j < sides; ++j) {
            const Vec out = cosines[j] * u + sines[j] * v;
            const Vec normal = scale * (out + lean * axis);
            ring[j] = vertex(p + r0 * out, normal);
            ring[sides + j] = vertex(c + r1 * out, normal);
            ring[2 * sides + j] = vertex(p + r0 * out, -1 * axis);
            ring[3 * sides + j] = vertex(c + r1 * out, axis);
            ok = ok && finite(ring[j]) && finite(ring[sides + j]);
        }
        if (!ok) {
            ++mesh.leftOut;
            continue;
        }
        const auto base = static_cast<uint32_t>(mesh.vertices.size());
        mesh.vertices.insert(mesh.vertices.end(), ring.begin(), ring.end());
        // side: quad j joins ring points j and j+1 at both ends
        for (int j = 0; j < sides; ++j) {
            const uint32_t a = base + j, b = base + (j + 1) % sides;
            const uint32_t a1 = a + sides, b1 = b + sides;
            mesh.indices.insert(mesh.indices.end(), {a, b, b1, a, b1, a1});
        }
        // caps: a fan over each end's ring, the child end's facing along the
        // axis, the parent end's against it
        const uint32_t foot = base + 2 * sides, tip = base + 3 * sides;
        for (uint32_t j = 1; j + 1 < uint32_t(sides); ++j) {
            mesh.indices.insert(mesh.indices.end(), {tip, tip + j, tip + j + 1});
            mesh.indices.insert(mesh.indices.end(), {foot, foot + j + 1, foot + j});
        }
        ++mesh.tubes;
    }
    assert(mesh.vertices.size() == tubeVertices(mesh.tubes, sides));
    assert(mesh.indices.size() == 3 * tubeTriangles(mesh.tubes, sides));
    return mesh;
}

}  // namespace tarvelin
