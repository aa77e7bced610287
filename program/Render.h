// Pictures of a snapshot, drawn with Cairo.
//
// The view is fixed: the tree is turned about its vertical axis and tilted
// toward the viewer, then projected orthographically, so a three-way tree
// reads as 3D. A Framing is the box, in view space, that is fitted into the
// image with a margin; one framing used for many pictures keeps them aligned.
// Segments are drawn antialiased on a plain background: nearer ones darker,
// longer (lower-level) ones wider. Entries that are not finite are skipped.
#pragma once

#include "Snapshot.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace tarvelin::program {

struct ImageSize {
    int width = 1024;
    int height = 1024;
};

// "W" or "WxH", each 1 to 16384.
bool parseSize(std::string_view text, ImageSize* out, std::string* message);

struct Framing {
    float min[3] = {0, 0, 0};  // view space: x right, y up, z toward the viewer
    float max[3] = {0, 0, 0};
    bool empty = true;

    // Grows the box to hold every finite entry of s.
    void include(const Snapshot& s);
};

// The point as the fixed view sees it.
void toView(const Entry4& e, float out[3]);

// Writes a PNG of s, framed by `framing` (or, when that is empty, by a unit
// box about the origin).
bool writePng(std::FILE* out, const Snapshot& s, const Framing& framing, ImageSize size,
              std::string* error);

}  // namespace tarvelin::program
