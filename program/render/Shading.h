// How the picture shades a segment, written once: the PNG and the SVG draw by
// it (render/Drawing.cpp), and the live page's view (view.js) applies the same
// numbers, sent in the live description (live/Protocol.h).
// - Width: widthPerLength of the segment's length on screen, at least minWidth
//   and at most maxWidth pixels per 1024 of the picture's smaller side; so
//   the trunk reads thick and the twigs hairline, the finest still visible.
// - Width bands: bandsPerOctave to a doubling of width, counted from minWidth.
// - Leaf ramp: leaf (kNearLeaf) at the thinnest band, wood (kNearWood) from
//   leafBands bands above it, mixed in a straight line between: about the
//   whole range of widths, so the trunk is wood and the finest twigs green.
// - Fog: the far tint (kFarTint) mixed in, none at the near end of the tree's
//   depth and fog at its far end.
// colour = mix(mix(wood, leaf, leaf share), far tint, fog share), sRGB.
#pragma once

#include "render/Palette.h"

#include <algorithm>

namespace tarvelin::program {

struct Shading {
    double widthPerLength = 0.05;
    double minWidth = 0.55;  // pixels per 1024
    double maxWidth = 9.0;   // pixels per 1024
    double bandsPerOctave = 3.0;
    double leafBands = 12.0;
    double fog = 0.75;
};

inline constexpr Shading kShading;

// The colour of a segment `bands` width bands above the thinnest, at
// `nearness` 0 (the far end of the tree's depth) to 1 (its near end).
inline Rgb shadeColour(double bands, double nearness) {
    const double leaf = 1.0 - std::min(1.0, bands / kShading.leafBands);
    const double fog = kShading.fog * (1.0 - nearness);
    auto mix = [](double a, double b, double t) { return a + (b - a) * t; };
    Rgb rgb;
    for (int c = 0; c < 3; ++c)
        rgb[c] = mix(mix(kNearWood[c], kNearLeaf[c], leaf), kFarTint[c], fog);
    return rgb;
}

}  // namespace tarvelin::program
