// glm::rotate with the core's sine and cosine: every product and sum in
// glm's own order, so each entry is the one glm's rotate gives wherever the
// platform's sinf and cosf are correctly rounded, and the same on every
// platform. Both generator paths form their rotations here.
#pragma once

#include "SineCosine.h"
#include "Types.h"

#include <glm/geometric.hpp>

namespace tarvelin {

// The 3×3 part of the rotation matrix by `angle` radians about `axis`;
// m[k] is column k (the fourth row and column are the identity's).
struct RotationEntries {
    float m[3][3];
};

inline RotationEntries rotationEntries(float angle, glm::tvec3<float> axisIn) {
    const SineCosine sc = sineCosine(angle);
    const float c = sc.cosine;
    const float s = sc.sine;
    const glm::tvec3<float> axis(glm::normalize(axisIn));
    const glm::tvec3<float> temp((1.0f - c) * axis);
    RotationEntries r;
    r.m[0][0] = c + temp[0] * axis[0];
    r.m[0][1] = temp[0] * axis[1] + s * axis[2];
    r.m[0][2] = temp[0] * axis[2] - s * axis[1];
    r.m[1][0] = temp[1] * axis[0] - s * axis[2];
    r.m[1][1] = c + temp[1] * axis[1];
    r.m[1][2] = temp[1] * axis[2] + s * axis[0];
    r.m[2][0] = temp[2] * axis[0] + s * axis[1];
    r.m[2][1] = temp[2] * axis[1] - s * axis[0];
    r.m[2][2] = c + temp[2] * axis[2];
    return r;
}

// m × R, as glm::rotate(m, angle, axis) sums it.
inline Transform rotate(const Transform& m, float angle, glm::tvec3<float> axis) {
    const RotationEntries r = rotationEntries(angle, axis);
    Transform result;
    result[0] = m[0] * r.m[0][0] + m[1] * r.m[0][1] + m[2] * r.m[0][2];
    result[1] = m[0] * r.m[1][0] + m[1] * r.m[1][1] + m[2] * r.m[1][2];
    result[2] = m[0] * r.m[2][0] + m[1] * r.m[2][1] + m[2] * r.m[2][2];
    result[3] = m[3];
    return result;
}

}  // namespace tarvelin
