// A solid mesh of a snapshot: every segment a tapered tube, so viewers that
// draw no lines show the tree.
//
// A segment from its parent end P to its child end C becomes `sides` quads
// around the axis, radius `radius` x |C - P| at P narrowing to that times
// 0.70710677 (the next level's length ratio) at C, so a tube's end meets the
// base of the tubes that grow from it. Both ends are closed by a fan, so each
// tube is a closed piece of its own (the tubes are not welded where they
// meet). The side's normals are smooth around the tube and lean with its
// taper; each cap has vertices of its own, with the axis as their normal, so
// it shades flat. The tubes come in list order, each its vertices (the
// side's two rings, then the caps') and then its triangles (the side's quads,
// then the two fans); a GPU's file reorders them (the program's GLB does).
// Segments with a non-finite end, of zero length, or whose tube would not be
// finite in single precision are left out and counted.
#pragma once

#include <tarvelin/core/Snapshot.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarvelin {

// The defaults are every front end's: `--tubes` with no number and
// `--radius` not given, and through tarvelin_limits the C interface's, the
// Python package's and the Blender add-on's.
struct TubeOptions {
    int sides = 6;          // kMinTubeSides to kMaxTubeSides
    float radius = 0.045f;  // of the segment's length, at its parent end
};
constexpr int kMinTubeSides = 3;
constexpr int kMaxTubeSides = 24;

struct TubeVertex {
    float position[3];
    float normal[3];  // unit length
};

struct TubeMesh {
    std::vector<TubeVertex> vertices;
    std::vector<uint32_t> indices;  // three per triangle, counter-clockwise seen from outside
    std::size_t tubes = 0;          // segments made into tubes
    std::size_t leftOut = 0;        // segments left out
};

// Vertices and triangles for `tubes` tubes of `sides` sides: two rings of the
// side and two of the caps; the side's quads and the two fans.
constexpr std::size_t tubeVertices(std::size_t tubes, int sides) { return tubes * 4 * sides; }
constexpr std::size_t tubeTriangles(std::size_t tubes, int sides) {
    return tubes * (2 * sides + 2 * (sides - 2));
}

TubeMesh makeTubes(ListView s, const TubeOptions& options);

}  // namespace tarvelin
