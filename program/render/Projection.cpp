// The projection and the framing, see Projection.h.
#include "render/Projection.h"

#include <cmath>

namespace tarvelin::program {
namespace {

constexpr double kPi = 3.141592653589793;

}  // namespace

Projection::Projection(const View& view) {
    // whole turns left out first (exactly), so a huge azimuth stays an angle
    const double yaw = std::fmod(view.azimuth, 360.0) * kPi / 180;
    const double pitch = view.elevation * kPi / 180;
    cy_ = std::cos(yaw), sy_ = std::sin(yaw);
    cp_ = std::cos(pitch), sp_ = std::sin(pitch);
}

void Projection::apply(const Entry& e, float out[3]) const {
    const double x = e.x, y = e.y, z = e.z;
    // turn about the vertical axis, then tilt the top toward the viewer
    const double x1 = cy_ * x + sy_ * z;
    const double z1 = -sy_ * x + cy_ * z;
    out[0] = static_cast<float>(x1);
    out[1] = static_cast<float>(cp_ * y - sp_ * z1);
    out[2] = static_cast<float>(sp_ * y + cp_ * z1);
}

void Framing::include(ListView s, const View& view) {
    const Projection projection(view);
    for (const Entry& e : s) {
        if (!finitePoint(e)) continue;
        float v[3];
        projection.apply(e, v);
        for (int a = 0; a < 3; ++a) {
            if (!std::isfinite(v[a])) continue;
            if (empty || v[a] < min[a]) min[a] = v[a];
            if (empty || v[a] > max[a]) max[a] = v[a];
        }
        empty = false;
    }
}

}  // namespace tarvelin::program
