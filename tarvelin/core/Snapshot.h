// A published vertex list in plain form: the entries in list order, each the
// four single-precision numbers x, y, z, w exactly as the node published them
// (the core's Entry).
#pragma once

#include <tarvelin/core/Types.h>

#include <cmath>
#include <vector>

namespace tarvelin {

using Snapshot = std::vector<Entry>;

// Whether x, y and z are all finite: what a picture, a 3D file or a bound
// can use (w is not looked at).
inline bool finitePoint(const Entry& e) {
    return std::isfinite(e.x) && std::isfinite(e.y) && std::isfinite(e.z);
}

}  // namespace tarvelin
