// The branch generator's fast form, used by the frame step.
//
// It gives every vertex, index and list entry bit for bit as the literal
// `branch` followed by the gather of the list: the rotations are the same
// glm matrices, computed once per generation instead of once per vertex
// (every call uses the same angles and axes), and every product and sum of
// the literal path is kept, zeros included, in the same order. List entries
// are written while generating instead of gathered afterwards.
#pragma once

namespace tarvelin {

class tarvelinPlugIn;

namespace detail {

// Generates the whole tree below the root vertex already in slot 0 of pos,
// with currPos = 1 and currIndex = 0, and makes outputVertices its list.
void generateFast(tarvelinPlugIn& node);

}  // namespace detail
}  // namespace tarvelin
