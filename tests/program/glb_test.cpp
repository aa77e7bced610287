// GLB export and its tube mesh, read back through tinygltf's own reader.
#include "export/Glb.h"
#include <tarvelin/tubes/Tubes.h>
#include "GlbRead.h"
#include "TreeFixture.h"
#include "export/CsvObj.h"
#include "render/Render.h"
#include "support/Bits.h"

#include <gtest/gtest.h>

#include <tiny_gltf.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <tuple>

namespace tarvelin::program {
namespace {

using testsupport::bitsOf;

const float kNan = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

struct Glb {
    std::string bytes;
    GlbCounts counts;
    tinygltf::Model model;
};

Glb glbOf(const Snapshot& s, const std::optional<TubeOptions>& tubes = std::nullopt) {
    Glb g;
    char* data = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&data, &size);
    std::string why;
    EXPECT_TRUE(writeGlb(out, s, tubes, &g.counts, &why)) << why;
    std::fclose(out);
    g.bytes.assign(data, size);
    std::free(data);
    tinygltf::TinyGLTF reader;
    std::string err, warn;
    EXPECT_TRUE(reader.LoadBinaryFromMemory(&g.model, &err, &warn,
                                            reinterpret_cast<const unsigned char*>(g.bytes.data()),
                                            static_cast<unsigned>(g.bytes.size())))
        << err;
    EXPECT_EQ(warn, "");
    return g;
}

TEST(Glb, LinesHoldTheListBitForBitWithSharedPoints) {
    const Snapshot tree = grownTree(4, 3);
    ASSERT_EQ(tree.size(), 2u * (3 + 9 + 27));
    // what the CSV export writes reads back as the same floats
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* f = open_memstream(&text, &size);
    ASSERT_TRUE(writeCsv(f, tree));
    std::fclose(f);
    Snapshot csv;
    std::string why;
    ASSERT_TRUE(readCsv(std::string(text, size), &csv, &why)) << why;
    std::free(text);

    const Glb g = glbOf(tree);
    expectBitEqual(linesOf(g.model), csv);
    EXPECT_EQ(g.counts.segments, 39u);
    EXPECT_EQ(g.counts.leftOut, 0u);
    // a branch point is one vertex for its parent segment and its children
    EXPECT_EQ(g.counts.lineVertices, 40u) << "the root and one point per segment";
    expectBounds(g.model, primitiveNamed(g.model, "tree lines").attributes.at("POSITION"));
    EXPECT_EQ(g.model.meshes.size(), 1u);
    ASSERT_EQ(g.model.scenes.size(), 1u);
    EXPECT_EQ(g.model.scenes[0].nodes.size(), 1u);
}

TEST(Glb, NonFiniteSegmentsAreLeftOutAndCounted) {
    // -0 and +0 are different bits, so different vertices; a lone last entry
    // makes no segment
    const Snapshot s = {{0, 1, 0, 1},     {0, 0, 0, 1},    {kNan, 1, 0, 1}, {0, 0, 0, 1},
                        {-0.0f, 0, 0, 1}, {1, 2, 0, 1},    {1, kInf, 0, 1}, {0, 1, 0, 1},
                        {0, 0, 0, 1},     {0.5f, 1, 2, 1}, {3, 3, 3, 1}};
    const Glb g = glbOf(s);
    EXPECT_EQ(g.counts.segments, 3u);
    EXPECT_EQ(g.counts.leftOut, 2u);
    EXPECT_EQ(g.counts.lineVertices, 5u);
    const Snapshot want = {s[0], s[1], s[4], s[5], s[8], s[9]};
    expectBitEqual(linesOf(g.model), want);
    expectBounds(g.model, primitiveNamed(g.model, "tree lines").attributes.at("POSITION"));
}

TEST(Glb, NothingFiniteGivesAnEmptyScene) {
    for (const Snapshot& s : {Snapshot{}, Snapshot{{kNan, 0, 0, 1}, {0, 0, 0, 1}}}) {
        const Glb g = glbOf(s, TubeOptions{});
        EXPECT_EQ(g.bytes.compare(0, 4, "glTF"), 0);
        EXPECT_TRUE(g.model.meshes.empty());
        EXPECT_TRUE(g.model.buffers.empty()) << "a buffer may not be empty";
        ASSERT_EQ(g.model.scenes.size(), 1u);
        EXPECT_TRUE(g.model.scenes[0].nodes.empty());
    }
}

// What the help states for the largest tree is counted by glbBinaryBytes
// with one point per segment besides the root: a full tree's file holds that.
TEST(Glb, BinaryChunkIsWhatItsCostCounts) {
    const Snapshot tree = grownTree(7, 3);
    const std::size_t segments = tree.size() / 2;
    for (int sides : {0, 3, 6}) {
        std::optional<TubeOptions> tubes;
        if (sides > 0) tubes = TubeOptions{sides, 0.05f};
        const Glb g = glbOf(tree, tubes);
        EXPECT_EQ(g.counts.lineVertices, segments + 1);
        EXPECT_EQ(g.counts.binaryBytes, glbBinaryBytes(segments, segments + 1, sides)) << sides;
        // the BIN chunk's own length, after the header and the JSON chunk
        uint32_t json = 0, bin = 0;
        ASSERT_GT(g.bytes.size(), 28u);
        std::memcpy(&json, g.bytes.data() + 12, 4);
        ASSERT_GE(g.bytes.size(), 20u + json + 8);
        std::memcpy(&bin, g.bytes.data() + 20 + json, 4);
        EXPECT_EQ(bin, g.counts.binaryBytes) << sides;
        EXPECT_EQ(g.bytes.size(), 20u + json + 8 + bin) << sides;
    }
}

struct V3 {
    double x, y, z;
};
V3 sub(const float* a, const float* b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
V3 cross(V3 a, V3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

TEST(Tubes, SolidOutwardFacingMeshInFetchOrder) {
    const Snapshot tree = grownTree(5, 3, 0.9);
    for (int sides : {3, 6, 11}) {
        const TubeOptions options{sides, 0.05f};
        const TubeMesh mesh = glbTubes(tree, options);
        const std::string at = std::to_string(sides) + " sides";
        EXPECT_EQ(mesh.tubes, tree.size() / 2) << at;
        EXPECT_EQ(mesh.vertices.size(), tubeVertices(mesh.tubes, sides)) << at;
        EXPECT_EQ(mesh.indices.size(), 3 * tubeTriangles(mesh.tubes, sides)) << at;
        // vertices in the order the triangles first use them
        uint32_t next = 0;
        for (uint32_t i : mesh.indices) {
            ASSERT_LE(i, next) << at;
            next += i == next;
        }
        EXPECT_EQ(next, mesh.vertices.size()) << at << ": every vertex used";
        for (const TubeVertex& v : mesh.vertices) {
            const double n = std::sqrt(v.normal[0] * v.normal[0] + v.normal[1] * v.normal[1] +
                                       v.normal[2] * v.normal[2]);
            ASSERT_NEAR(n, 1.0, 1e-6) << at;
        }
        // counter-clockwise seen from outside: each face turns the way its
        // corners' normals point
        for (std::size_t t = 0; t < mesh.indices.size(); t += 3) {
            const TubeVertex& a = mesh.vertices[mesh.indices[t]];
            const TubeVertex& b = mesh.vertices[mesh.indices[t + 1]];
            const TubeVertex& c = mesh.vertices[mesh.indices[t + 2]];
            const V3 face = cross(sub(b.position, a.position), sub(c.position, a.position));
            const V3 normals{double(a.normal[0]) + b.normal[0] + c.normal[0],
                             double(a.normal[1]) + b.normal[1] + c.normal[1],
                             double(a.normal[2]) + b.normal[2] + c.normal[2]};
            ASSERT_GT(dot(face, normals), 0) << at << ", triangle " << t / 3;
        }
    }
}

TEST(Tubes, RadiusFollowsTheSegmentAndTapers) {
    // one upright segment of length 2 from the origin: radius 0.2 at the
    // parent end, 0.2 x 0.70710677 at the child end
    const Snapshot one = {{0, 2, 0, 1}, {0, 0, 0, 1}};
    const TubeMesh mesh = makeTubes(one, {8, 0.1f});
    ASSERT_EQ(mesh.vertices.size(), 32u);
    int side[2] = {0, 0}, cap[2] = {0, 0};  // at the base, at the tip
    for (const TubeVertex& v : mesh.vertices) {
        const double r = std::hypot(v.position[0], v.position[2]);
        const bool atTip = v.position[1] != 0;
        if (atTip) {
            EXPECT_FLOAT_EQ(v.position[1], 2);
        }
        EXPECT_NEAR(r, atTip ? 0.2 * 0.70710677 : 0.2, 1e-6);
        if (v.normal[0] == 0 && v.normal[2] == 0) {
            ++cap[atTip];
            EXPECT_EQ(v.normal[1], atTip ? 1 : -1) << "a cap faces along the axis, out of the tube";
        } else {
            ++side[atTip];
            EXPECT_GT(v.normal[1], 0) << "the taper tilts the side toward the tip";
        }
    }
    for (int end : {0, 1}) {
        EXPECT_EQ(side[end], 8) << end;
        EXPECT_EQ(cap[end], 8) << end;
    }
}

double angleBetween(V3 a, V3 b) {
    return std::acos(std::clamp(dot(a, b) / std::sqrt(dot(a, a) * dot(b, b)), -1.0, 1.0));
}

// Each face as smooth as its sides allow: a side's corner normal is at most
// half a side's turn (pi / sides) from the face, a cap's is the face's own.
// A cap that took the side's vertices shaded as a pyramid, 90 degrees off.
TEST(Tubes, EveryFaceShadesNearItsCornersNormals) {
    const Snapshot tree = grownTree(3, 3);
    for (int sides : {3, 6, 24}) {
        const TubeMesh mesh = makeTubes(tree, {sides, 0.05f});
        const double most = 3.141592653589793 / sides + 0.01;
        std::size_t flat = 0;
        for (std::size_t t = 0; t < mesh.indices.size(); t += 3) {
            const TubeVertex* corner[3];
            for (int k = 0; k < 3; ++k) corner[k] = &mesh.vertices[mesh.indices[t + k]];
            const V3 face = cross(sub(corner[1]->position, corner[0]->position),
                                  sub(corner[2]->position, corner[0]->position));
            double worst = 0;
            for (const TubeVertex* v : corner)
                worst =
                    std::max(worst, angleBetween(face, {v->normal[0], v->normal[1], v->normal[2]}));
            ASSERT_LE(worst, most) << sides << " sides, triangle " << t / 3;
            flat += worst < 1e-3;
        }
        EXPECT_EQ(flat, mesh.tubes * 2 * (sides - 2)) << sides << " sides: the caps' triangles";
    }
}

// Each tube is closed: with its vertices taken by position, every edge is
// met once in each direction, and it holds the volume of a frustum.
TEST(Tubes, EveryTubeIsAClosedPiece) {
    using Point = std::tuple<float, float, float>;
    using Edge = std::pair<Point, Point>;
    auto edges = [](const TubeMesh& mesh) {
        std::map<Edge, int> directed;
        for (std::size_t t = 0; t < mesh.indices.size(); t += 3)
            for (int k = 0; k < 3; ++k) {
                const float* a = mesh.vertices[mesh.indices[t + k]].position;
                const float* b = mesh.vertices[mesh.indices[t + (k + 1) % 3]].position;
                ++directed[{{a[0], a[1], a[2]}, {b[0], b[1], b[2]}}];
            }
        return directed;
    };
    // one segment of length 2 up from the origin
    const Snapshot one = {{0, 2, 0, 1}, {0, 0, 0, 1}};
    for (int sides : {3, 7}) {
        const TubeMesh mesh = makeTubes(one, {sides, 0.1f});
        const std::map<Edge, int> directed = edges(mesh);
        std::set<Point> points;
        for (const auto& [edge, count] : directed) {
            EXPECT_EQ(count, 1) << sides << " sides";
            EXPECT_EQ(directed.count({edge.second, edge.first}), 1u)
                << sides << " sides: no open edge";
            points.insert(edge.first);
        }
        const std::size_t faces = mesh.indices.size() / 3;
        EXPECT_EQ(points.size() - directed.size() / 2 + faces, 2u) << sides << " sides: a sphere's";
        // the divergence theorem over the faces, against the frustum's volume
        double volume = 0;
        for (std::size_t t = 0; t < mesh.indices.size(); t += 3) {
            const float* a = mesh.vertices[mesh.indices[t]].position;
            const V3 b = sub(mesh.vertices[mesh.indices[t + 1]].position, a);
            const V3 c = sub(mesh.vertices[mesh.indices[t + 2]].position, a);
            volume += dot({a[0], a[1], a[2]}, cross(b, c)) / 6;
        }
        auto area = [&](double r) {
            return sides / 2.0 * r * r * std::sin(2 * 3.141592653589793 / sides);
        };
        const double a0 = area(0.2), a1 = area(0.2 * 0.70710677);
        EXPECT_NEAR(volume, 2.0 / 3 * (a0 + a1 + std::sqrt(a0 * a1)), 1e-6) << sides << " sides";
    }
    // a tree's tubes, each closed, however they touch
    const TubeMesh tree = makeTubes(grownTree(4, 3, 0.9), {5, 0.05f});
    const std::map<Edge, int> directed = edges(tree);
    for (const auto& [edge, count] : directed) {
        const auto back = directed.find({edge.second, edge.first});
        ASSERT_NE(back, directed.end()) << "an open edge";
        ASSERT_EQ(back->second, count);
    }
}

TEST(Tubes, DegenerateSegmentsAreLeftOut) {
    const Snapshot s = {{0, 1, 0, 1},       {0, 0, 0, 1},        // kept
                        {1, 1, 1, 1},       {1, 1, 1, 1},        // no length
                        {kNan, 0, 0, 1},    {0, 0, 0, 1},        // not finite
                        {3.4e38f, 0, 0, 1}, {0, 3.4e38f, 0, 1},  // ring overflows a float
                        {0, 1e-30f, 0, 1},  {0, 0, 0, 1}};       // tiny, but a tube
    const TubeMesh mesh = makeTubes(s, {6, 0.05f});
    EXPECT_EQ(mesh.tubes, 2u);
    EXPECT_EQ(mesh.leftOut, 3u);
    for (const TubeVertex& v : mesh.vertices)
        for (int k = 0; k < 3; ++k) ASSERT_TRUE(std::isfinite(v.position[k]));
}

TEST(Glb, TubesAreASecondMeshWithNormals) {
    const Snapshot tree = grownTree(4, 2);
    const Glb g = glbOf(tree, TubeOptions{5, 0.05f});
    ASSERT_EQ(g.model.meshes.size(), 2u);
    const tinygltf::Primitive& p = primitiveNamed(g.model, "tree tubes");
    EXPECT_EQ(p.mode, TINYGLTF_MODE_TRIANGLES);
    ASSERT_TRUE(p.attributes.count("NORMAL"));
    const TubeMesh mesh = glbTubes(tree, {5, 0.05f});
    EXPECT_EQ(g.counts.tubes, 14u);
    EXPECT_EQ(g.counts.tubeTriangles, tubeTriangles(14, 5));
    EXPECT_EQ(g.counts.tubeVertices, mesh.vertices.size());
    const std::vector<float> pos = read<float>(g.model, p.attributes.at("POSITION"), 3);
    const std::vector<float> nor = read<float>(g.model, p.attributes.at("NORMAL"), 3);
    const std::vector<uint32_t> index = read<uint32_t>(g.model, p.indices, 1);
    ASSERT_EQ(pos.size(), 3 * mesh.vertices.size());
    for (std::size_t k = 0; k < mesh.vertices.size(); ++k)
        for (int c = 0; c < 3; ++c) {
            ASSERT_EQ(bitsOf(pos[3 * k + c]), bitsOf(mesh.vertices[k].position[c]));
            ASSERT_EQ(bitsOf(nor[3 * k + c]), bitsOf(mesh.vertices[k].normal[c]));
        }
    EXPECT_EQ(index, mesh.indices);
    expectBounds(g.model, p.attributes.at("POSITION"));
    EXPECT_EQ(g.model.scenes[0].nodes.size(), 2u);

    // the bark is the picture's sRGB wood in glTF's linear light: encoded
    // back to sRGB it is that colour again
    ASSERT_EQ(p.material, 0);
    const tinygltf::Material& bark = g.model.materials.at(0);
    EXPECT_EQ(bark.name, "bark");
    const std::vector<double>& factor = bark.pbrMetallicRoughness.baseColorFactor;
    ASSERT_EQ(factor.size(), 4u);
    const std::array<double, 3> wood = woodColour();
    for (int c = 0; c < 3; ++c) {
        const double l = factor[c];
        const double srgb = l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
        EXPECT_NEAR(srgb, wood[c], 1e-9) << "channel " << c;
        EXPECT_LT(l, wood[c]) << "linear light is below its sRGB code";
    }
    EXPECT_EQ(factor[3], 1.0);
}

}  // namespace
}  // namespace tarvelin::program
