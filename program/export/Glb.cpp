// GLB export through tinygltf, see Glb.h.
#include "export/Glb.h"

#include "render/Drawing.h"

#include <meshoptimizer.h>
#include <tiny_gltf.h>

#include <array>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <streambuf>
#include <vector>

namespace tarvelin::program {
namespace {

// tinygltf writes to a stream; this one goes straight to the file.
class FileBuf : public std::streambuf {
public:
    explicit FileBuf(std::FILE* f) : f_(f) {}

protected:
    // A short count makes the ostream set its bad bit, which is how writeGlb learns of a failed
    // write.
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        return static_cast<std::streamsize>(std::fwrite(s, 1, static_cast<std::size_t>(n), f_));
    }
    // No put area is ever set, so each single character put to the stream lands here. Called with
    // eof there is nothing to write, and not_eof reports success.
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        return std::fputc(c, f_) == EOF ? traits_type::eof() : c;
    }

private:
    std::FILE* f_;
};

// Appends `count` elements of `size` bytes each, written by put(k, to), to the
// model's one buffer as a view of its own, 4-aligned.
template <typename Put>
int addView(tinygltf::Model& m, std::size_t count, std::size_t size, int target, Put put) {
    std::vector<unsigned char>& data = m.buffers[0].data;
    // Pads the end of the previous view: 13 bytes become 16, and the new view starts at 16. The
    // padding is in no view's byteLength.
    data.resize((data.size() + 3) / 4 * 4, 0);
    tinygltf::BufferView view;
    view.buffer = 0;
    view.byteOffset = data.size();
    view.byteLength = count * size;
    view.target = target;
    data.resize(data.size() + count * size);
    // Taken only after the last resize, which may move the buffer. For the same reason `put` must
    // not grow the buffer itself.
    unsigned char* to = data.data() + view.byteOffset;
    for (std::size_t k = 0; k < count; ++k) put(k, to + k * size);
    m.bufferViews.push_back(view);
    // The view's index in the model, which the accessor stores.
    return static_cast<int>(m.bufferViews.size()) - 1;
}

// A float VEC3 accessor of `count` points, the k-th at xyz(k); positions get
// their min and max, which the format requires.
template <typename Xyz>
int addVec3(tinygltf::Model& m, std::size_t count, bool bounds, Xyz xyz) {
    tinygltf::Accessor acc;
    if (bounds) {
        // Starting from infinities, the first point replaces both bounds. With no points they
        // would stay infinite, which JSON cannot express, so the callers return early when they
        // have nothing to draw.
        acc.minValues.assign(3, std::numeric_limits<double>::infinity());
        acc.maxValues.assign(3, -std::numeric_limits<double>::infinity());
    }
    // addView runs the lambda before it returns, so the bounds are complete by the time acc is
    // copied into the model below.
    acc.bufferView = addView(m, count, 3 * sizeof(float), TINYGLTF_TARGET_ARRAY_BUFFER,
                             [&](std::size_t k, unsigned char* to) {
                                 // The pointer is used only within this call, so xyz may point
                                 // into any storage that outlives addVec3.
                                 const float* v = xyz(k);
                                 std::memcpy(to, v, 3 * sizeof(float));
                                 if (!bounds) return;
                                 for (int a = 0; a < 3; ++a) {
                                     acc.minValues[a] = std::min<double>(acc.minValues[a], v[a]);
                                     acc.maxValues[a] = std::max<double>(acc.maxValues[a], v[a]);
                                 }
                             });
    acc.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
    acc.type = TINYGLTF_TYPE_VEC3;
    acc.count = count;
    m.accessors.push_back(acc);
    return static_cast<int>(m.accessors.size()) - 1;
}

int addIndices(tinygltf::Model& m, const std::vector<uint32_t>& indices) {
    tinygltf::Accessor acc;
    acc.bufferView =
        addView(m, 1, indices.size() * sizeof(uint32_t), TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER,
                [&](std::size_t, unsigned char* to) {
                    std::memcpy(to, indices.data(), indices.size() * sizeof(uint32_t));
                });
    acc.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
    acc.type = TINYGLTF_TYPE_SCALAR;
    acc.count = indices.size();
    m.accessors.push_back(acc);
    return static_cast<int>(m.accessors.size()) - 1;
}

// An sRGB value's linear light, as the sRGB standard decodes it.
double linearOf(double srgb) {
    // For example 0.04 takes the straight part and gives about 0.0031, while 0.5 takes the power
    // and gives about 0.214.
    return srgb <= 0.04045 ? srgb / 12.92 : std::pow((srgb + 0.055) / 1.055, 2.4);
}

// Wraps the primitive in a mesh and the mesh in a node, each found by its index just after the
// push. The node must also be listed in scene 0, which writeGlb has to have created, or viewers
// would not show it.
void addMesh(tinygltf::Model& m, const char* name, tinygltf::Primitive primitive) {
    tinygltf::Mesh mesh;
    mesh.name = name;
    mesh.primitives.push_back(std::move(primitive));
    m.meshes.push_back(std::move(mesh));
    tinygltf::Node node;
    node.name = name;
    node.mesh = static_cast<int>(m.meshes.size()) - 1;
    m.nodes.push_back(std::move(node));
    m.scenes[0].nodes.push_back(static_cast<int>(m.nodes.size()) - 1);
}

void addLines(tinygltf::Model& m, const Snapshot& s, GlbCounts* counts) {
    // the finite segments' ends, in list order
    std::vector<float> points;
    points.reserve(3 * s.size());
    // Entries pair up as segments; a lone last entry is skipped and not counted in leftOut.
    for (std::size_t k = 0; k + 1 < s.size(); k += 2) {
        // Both ends are tested before either is added, so `points` holds whole segments and ends
        // is even.
        if (!finitePoint(s[k]) || !finitePoint(s[k + 1])) {
            ++counts->leftOut;
            continue;
        }
        for (const Entry* e : {&s[k], &s[k + 1]}) points.insert(points.end(), {e->x, e->y, e->z});
    }
    const std::size_t ends = points.size() / 3;
    counts->segments = ends / 2;
    // Without segments no mesh, view or accessor is made, and lineVertices keeps its zero.
    if (ends == 0) return;
    // one vertex per bit-equal position
    std::vector<uint32_t> remap(ends);
    // The null index list means the input is unindexed, so remap gets one number for each end.
    // Segments A-B and C-B give four ends, remap 0, 1, 2, 1 and three unique vertices. +0 and -0
    // differ in their bits and stay apart.
    const std::size_t unique = meshopt_generateVertexRemap(remap.data(), nullptr, ends,
                                                           points.data(), ends, 3 * sizeof(float));
    std::vector<float> vertices(3 * unique);
    meshopt_remapVertexBuffer(vertices.data(), points.data(), ends, 3 * sizeof(float),
                              remap.data());
    counts->lineVertices = unique;

    tinygltf::Primitive lines;
    lines.mode = TINYGLTF_MODE_LINE;
    lines.attributes["POSITION"] =
        addVec3(m, unique, true, [&](std::size_t k) { return &vertices[3 * k]; });
    lines.indices = addIndices(m, remap);  // the remap of entry k is its vertex
    addMesh(m, "tree lines", std::move(lines));
}

void addTubes(tinygltf::Model& m, const Snapshot& s, const TubeOptions& options,
              GlbCounts* counts) {
    const TubeMesh mesh = glbTubes(s, options);
    counts->tubes = mesh.tubes;
    counts->tubesLeftOut = mesh.leftOut;
    counts->tubeVertices = mesh.vertices.size();
    counts->tubeTriangles = mesh.indices.size() / 3;
    // Tested after the counts are set, so tubes left out are reported even when none remain.
    if (mesh.tubes == 0) return;
    tinygltf::Primitive triangles;
    triangles.mode = TINYGLTF_MODE_TRIANGLES;
    const std::vector<TubeVertex>& v = mesh.vertices;
    // room for all three views at once: no copy of the buffer while it grows
    std::vector<unsigned char>& data = m.buffers[0].data;
    // The sum must match the three views added below: position and normal take six floats a
    // vertex, then come the indices. Padding needs at most 3 bytes a view, 9 in all, which the 12
    // cover.
    data.reserve(data.size() + 12 + 6 * sizeof(float) * v.size() +
                 sizeof(uint32_t) * mesh.indices.size());
    triangles.attributes["POSITION"] =
        addVec3(m, v.size(), true, [&](std::size_t k) { return v[k].position; });
    triangles.attributes["NORMAL"] =
        addVec3(m, v.size(), false, [&](std::size_t k) { return v[k].normal; });
    triangles.indices = addIndices(m, mesh.indices);
    // The index of the bark material pushed below, which holds because nothing else adds materials
    // to the model.
    triangles.material = 0;
    tinygltf::Material bark;
    bark.name = "bark";
    // glTF's colour factors are linear; the picture's colours are sRGB
    const std::array<double, 3> wood = woodColour();
    bark.pbrMetallicRoughness.baseColorFactor = {linearOf(wood[0]), linearOf(wood[1]),
                                                 linearOf(wood[2]), 1.0};
    bark.pbrMetallicRoughness.metallicFactor = 0.0;
    bark.pbrMetallicRoughness.roughnessFactor = 0.9;
    m.materials.push_back(bark);
    addMesh(m, "tree tubes", std::move(triangles));
}

}  // namespace

// Reorders triangles for the vertex cache first, then vertices by their first use in that triangle
// order. The second step depends on the first and also renumbers the indices, so swapping them
// would lose its benefit.
TubeMesh glbTubes(const Snapshot& s, const TubeOptions& options) {
    TubeMesh mesh = makeTubes(s, options);
    meshopt_optimizeVertexCache(mesh.indices.data(), mesh.indices.data(), mesh.indices.size(),
                                mesh.vertices.size());
    const std::size_t used =
        meshopt_optimizeVertexFetch(mesh.vertices.data(), mesh.indices.data(), mesh.indices.size(),
                                    mesh.vertices.data(), mesh.vertices.size(), sizeof(TubeVertex));
    // Vertex fetch drops vertices no triangle uses. makeTubes is expected to leave none, so the
    // vertex array keeps its size.
    assert(used == mesh.vertices.size());
    (void)used;
    return mesh;
}

bool writeGlb(std::FILE* out, const Snapshot& s, const std::optional<TubeOptions>& tubes,
              GlbCounts* counts, std::string* error) {
    *counts = GlbCounts{};
    tinygltf::Model m;
    m.asset.version = "2.0";
    m.asset.generator = "tarvelin";
    m.scenes.emplace_back();
    m.scenes[0].name = "tree";
    m.defaultScene = 0;
    m.buffers.emplace_back();
    // Both calls append to buffer 0 and scene 0, so these must exist by now. Lines come first,
    // which makes them the first mesh and node.
    addLines(m, s, counts);
    if (tubes) addTubes(m, s, *tubes, counts);
    if (m.buffers[0].data.empty()) m.buffers.clear();  // a buffer may not be empty
    // Includes the padding between views.
    counts->binaryBytes = m.buffers.empty() ? 0 : m.buffers[0].data.size();
    // the chunk lengths are 32-bit
    if (counts->binaryBytes > std::numeric_limits<uint32_t>::max() - (1u << 20)) {
        *error = "the mesh is too large for one GLB file (4 GiB)";
        // Nothing has gone to `out` yet. The limit stays 1 MiB below the 32-bit maximum because
        // the file's total length, with JSON and headers, is a 32-bit field too.
        return false;
    }
    // Declared before the stream that uses it, so it is destroyed after it. It does not close
    // `out`, which remains the caller's.
    FileBuf buf(out);
    std::ostream stream(&buf);
    tinygltf::TinyGLTF writer;
    // The two flags ask for compact JSON and for the binary GLB form.
    const bool written = writer.WriteGltfSceneToStream(&m, stream, false, true);
    // a failed write's own reason (a full disk, the file-size limit) is the
    // writer's to give, from its errno
    if (!stream) return false;
    if (!written) {
        *error = "could not be encoded";
        return false;
    }
    return true;
}

}  // namespace tarvelin::program
