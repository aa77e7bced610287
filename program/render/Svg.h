// Drawings as SVG files.
#pragma once

#include "render/Drawing.h"

#include <cstddef>
#include <cstdio>
#include <string>

namespace tarvelin::program {

// The drawing as SVG, its strokes in paths of at most kSvgPathSegments
// segments: tools built on libxml2 (librsvg, and what uses it) refuse the
// megabytes a band's path can hold. It draws what the PNG draws, apart from
// antialiasing where two paths of one band overlap.
bool writeSvg(std::FILE* out, const Drawing& d, std::string* error);
// Within the picture a segment's path data is at most about 56 bytes, so a
// path holds at most 28 KB.
constexpr std::size_t kSvgPathSegments = 512;

}  // namespace tarvelin::program
