// The branch generator's fast form, used by the frame step.
//
// It gives every vertex, index and list entry as the literal `branch`
// followed by the gather of the list, bit for bit with every NaN taken as one
// (a NaN's sign is not promised; see tarvelinPlugIn.h):
// - the rotations are the same glm matrices, computed once per generation
//   instead of once per vertex (every call uses the same angles and axes);
// - when those matrices are finite, the products by their exact zeros and by
//   the zeros of the translation and of the point (0, 0, 0, 1) are left out,
//   and every other product and sum is kept in the literal order, in four
//   SSE2 lanes. A left-out product is a zero, so leaving it out can change
//   only the sign of a zero inside a working matrix; no such zero reaches a
//   vertex, since the fourth column starts at (+0, +0, +0, 1) and only ever
//   has products added to it;
// - with a non-finite rotation (a tilt of inf or NaN) every product is kept;
// - list entries are written while generating instead of gathered afterwards.
// It allocates only when the list needs more room than it has ever had.
#pragma once

namespace tarvelin {

class tarvelinPlugIn;

namespace detail {

// Generates the whole tree below the root vertex already in slot 0 of pos,
// with currPos = 1 and currIndex = 0, and makes outputVertices its list.
void generateFast(tarvelinPlugIn& node);

}  // namespace detail
}  // namespace tarvelin
