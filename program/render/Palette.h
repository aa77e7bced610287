// The picture's colours, sRGB, each 0 to 1: the paper it is drawn on, and the
// three a segment's colour is mixed from (wood near the viewer for the widest
// branches, leaf for the thinnest, and the far tint the fog mixes in). The PNG,
// the SVG and the live page's view (sent in the live description) use these.
#pragma once

#include <array>

namespace tarvelin::program {

using Rgb = std::array<double, 3>;

inline constexpr Rgb kBackground = {0.976, 0.969, 0.945};
inline constexpr Rgb kNearWood = {0.20, 0.13, 0.08};
inline constexpr Rgb kNearLeaf = {0.18, 0.36, 0.16};
inline constexpr Rgb kFarTint = {0.70, 0.72, 0.66};

}  // namespace tarvelin::program
