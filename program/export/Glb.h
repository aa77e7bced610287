// glTF 2.0 binary (GLB) of a snapshot, written with tinygltf.
//
// Always one mesh "tree lines" with a LINES primitive: float32 VEC3 positions
// with their min and max, uint32 indices in pairs (child, parent) in list
// order. Positions that are bit-equal are one vertex (meshoptimizer's remap),
// so the segments of a branch point share it. A segment with a non-finite end
// is left out (3D tools refuse such coordinates) and counted. With tubes, a
// second mesh "tree tubes": the triangles of Tubes.h with normals (glbTubes),
// in a
// material "bark" of the picture's wood colour (render/Drawing.h's woodColour, in the
// linear light glTF's factors are). An empty result is a valid file with an
// empty scene.
#pragma once

#include <tarvelin/core/Snapshot.h>
#include <tarvelin/tubes/Tubes.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace tarvelin::program {

struct GlbCounts {
    std::size_t segments = 0;      // line segments written
    std::size_t leftOut = 0;       // segments with a non-finite end
    std::size_t lineVertices = 0;  // distinct positions of the lines
    std::size_t tubes = 0, tubeTriangles = 0, tubeVertices = 0, tubesLeftOut = 0;
    std::size_t binaryBytes = 0;  // the binary chunk's data
};

// The binary chunk's bytes for `segments` finite segments with `points`
// distinct ends, and their tubes of `sides` sides (0: no tubes): every view is
// a whole number of 4-byte words, so nothing pads them.
constexpr std::size_t glbBinaryBytes(std::size_t segments, std::size_t points, int sides) {
    return points * 3 * sizeof(float) + segments * 2 * sizeof(uint32_t) +
           (sides == 0 ? 0
                       : tubeVertices(segments, sides) * sizeof(TubeVertex) +
                             tubeTriangles(segments, sides) * 3 * sizeof(uint32_t));
}

// The tube mesh of s as the GLB holds it: makeTubes's, its triangles in an
// order the vertex cache reuses, then its vertices in the order the triangles
// first use them (meshoptimizer).
TubeMesh glbTubes(const Snapshot& s, const TubeOptions& options);

// Writes the GLB of s, and tubes when asked; *counts says what went in.
bool writeGlb(std::FILE* out, const Snapshot& s, const std::optional<TubeOptions>& tubes,
              GlbCounts* counts, std::string* error);

}  // namespace tarvelin::program
