// The branch generator, literal form: two rotations (glm's rotate with the
// core's sine and cosine), a glm translation and a matrix × vector product per
// emitted vertex, composed in that order.
#include "tarvelinPlugIn.h"

#include "Angles.h"
#include "Rotation.h"

#include <glm/ext/matrix_transform.hpp>

#include <algorithm>
#include <cassert>

namespace tarvelin {

void tarvelinPlugIn::branch(void* context, float cLen, int32_t level, Transform tM, int32_t prevI) {
    // length of this level; NaN counts as not greater
    const float len = cLen * f;
    if (!(len > minLen)) return;

    // level cut-off
    const int32_t levelLimit = std::max(prevLevels, currLevels);
    if (!(level < levelLimit)) return;
    assert(level >= 1 && level < kLevelCount);

    const Transform base = tM;
    for (int32_t d = 0; d < numDiv; ++d) {
        // guard: no slot left in pos, so no sibling can be stored either
        if (static_cast<std::size_t>(currPos) >= kPosCapacity) return;

        const float t = spinAngle(numDiv, d);
        const float h = len * growth[level];
        Transform m = base;
        m = tarvelin::rotate(m, degreesToRadians(t), glm::tvec3<float>(0.0f, 1.0f, 0.0f));
        m = tarvelin::rotate(m, degreesToRadians(curlx), glm::tvec3<float>(0.0f, 0.0f, 1.0f));
        m = glm::translate(m, glm::tvec3<float>(0.0f, h, 0.0f));

        pos[currPos] = m * Vertex(0.0f, 0.0f, 0.0f, 1.0f);
        i[currIndex] = currPos;
        currIndex += 1;
        i[currIndex] = prevI;
        currIndex += 1;
        currPos += 1;

        // guard: the slot just written was the last one
        if (static_cast<std::size_t>(currPos) > kPosCapacity - 1) continue;

        branch(context, len, level + 1, m, currPos - 1);
    }
}

}  // namespace tarvelin
