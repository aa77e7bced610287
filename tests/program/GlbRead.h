// Shared by the GLB tests: what a GLB holds, read back through tinygltf's
// model, and entries compared bit for bit.
#pragma once

#include <tarvelin/core/Snapshot.h>
#include "support/Bits.h"

#include <gtest/gtest.h>

#include <tiny_gltf.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace tarvelin::program {

// The elements of an accessor, as floats or as indices.
template <typename T>
inline std::vector<T> read(const tinygltf::Model& m, int accessor, int components) {
    // Each at() throws on an index out of range, including the -1 tinygltf uses for an unset one,
    // so a broken reference ends the test here.
    const tinygltf::Accessor& a = m.accessors.at(accessor);
    const tinygltf::BufferView& v = m.bufferViews.at(a.bufferView);
    const std::vector<unsigned char>& data = m.buffers.at(v.buffer).data;
    std::vector<T> out(a.count * components);
    EXPECT_LE(v.byteOffset + a.byteOffset + out.size() * sizeof(T), data.size());
    // Copies one unbroken run, so the elements must be tightly packed and T must match the
    // accessor's component type. Three VEC3 floats make 9 values, 36 bytes.
    std::memcpy(out.data(), data.data() + v.byteOffset + a.byteOffset, out.size() * sizeof(T));
    return out;
}

// The first mesh of that name wins, and only its first primitive is returned. The reference points
// into m, so m must outlive it.
inline const tinygltf::Primitive& primitiveNamed(const tinygltf::Model& m,
                                                 const std::string& name) {
    for (const tinygltf::Mesh& mesh : m.meshes)
        if (mesh.name == name) return mesh.primitives.at(0);
    ADD_FAILURE() << "no mesh " << name;
    // Static, so the reference stays valid after a failed lookup; it holds no attributes.
    static const tinygltf::Primitive none;
    return none;
}

// Each line segment's two ends as the GLB gives them, in order.
inline Snapshot linesOf(const tinygltf::Model& m) {
    const tinygltf::Primitive& p = primitiveNamed(m, "tree lines");
    EXPECT_EQ(p.mode, TINYGLTF_MODE_LINE);
    EXPECT_EQ(m.accessors.at(p.indices).componentType, TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT);
    const tinygltf::Accessor& pos = m.accessors.at(p.attributes.at("POSITION"));
    EXPECT_EQ(pos.componentType, TINYGLTF_COMPONENT_TYPE_FLOAT);
    EXPECT_EQ(pos.type, TINYGLTF_TYPE_VEC3);
    const std::vector<float> xyz = read<float>(m, p.attributes.at("POSITION"), 3);
    const std::vector<uint32_t> index = read<uint32_t>(m, p.indices, 1);
    // Two indices make one segment, so an odd count would leave an end without its partner.
    EXPECT_EQ(index.size() % 2, 0u);
    Snapshot out;
    for (uint32_t i : index) {
        EXPECT_LT(i, pos.count);
        // EXPECT_LT records the failure but carries on, so this break is what keeps xyz from being
        // read past its end; the result is then short.
        if (i >= pos.count) break;
        // Index 2 takes xyz[6], xyz[7] and xyz[8].
        out.push_back({xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2], 1});
    }
    return out;
}

// min and max as the accessor states them, against its elements
inline void expectBounds(const tinygltf::Model& m, int accessor) {
    const std::vector<float> xyz = read<float>(m, accessor, 3);
    const tinygltf::Accessor& a = m.accessors.at(accessor);
    ASSERT_EQ(a.minValues.size(), 3u);
    ASSERT_EQ(a.maxValues.size(), 3u);
    for (int c = 0; c < 3; ++c) {
        float lo = std::numeric_limits<float>::infinity(), hi = -lo;
        // Axis 1 visits elements 1, 4, 7 and so on.
        for (std::size_t k = c; k < xyz.size(); k += 3)
            lo = std::min(lo, xyz[k]), hi = std::max(hi, xyz[k]);
        // No tolerance: the stated bounds must equal the extremes exactly.
        EXPECT_EQ(a.minValues[c], lo) << "axis " << c;
        EXPECT_EQ(a.maxValues[c], hi) << "axis " << c;
    }
}

inline void expectBitEqual(const Snapshot& got, const Snapshot& want) {
    // Stops here on a mismatch, since the loop indexes want by got's size.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < got.size(); ++k) {
        // Unlike ==, bits tell 0 from -0 and let identical NaNs match.
        EXPECT_EQ(testsupport::bitsOf(got[k].x), testsupport::bitsOf(want[k].x)) << "entry " << k;
        EXPECT_EQ(testsupport::bitsOf(got[k].y), testsupport::bitsOf(want[k].y)) << "entry " << k;
        EXPECT_EQ(testsupport::bitsOf(got[k].z), testsupport::bitsOf(want[k].z)) << "entry " << k;
    }
}

}  // namespace tarvelin::program
