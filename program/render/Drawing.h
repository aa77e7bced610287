// A snapshot placed in an image, drawn with Cairo.
//
// A Drawing is a snapshot's segments placed in an image by a Framing and a
// View (render/Projection.h): antialiased on a plain background, nearer ones
// darker, longer ones wider (render/Shading.h); entries that are not finite are
// skipped. It draws on any cairo_t in image coordinates (pixels, y down), so
// a PNG, an SVG and every frame of an animation are the same drawing.
#pragma once

#include <tarvelin/core/Snapshot.h>
#include "render/PictureOptions.h"
#include "render/Projection.h"

#include <cairo.h>

#include <array>
#include <cstddef>
#include <vector>

namespace tarvelin::program {

// The segments of a snapshot placed in an image, sorted into the bands they
// are stroked in. Made once, drawn on as many surfaces as wanted.
class Drawing {
public:
    // Framed by `framing`, or, when that is empty, by a unit box about the origin.
    Drawing(const Snapshot& s, const Framing& framing, const View& view, ImageSize size);

    ImageSize size() const { return size_; }
    // Segments placed in the image: 0 when nothing finite was there to draw.
    std::size_t segments() const { return segments_; }
    // Paints the background and strokes every segment on cr, in image
    // coordinates (the caller may translate or clip cr first): each band in
    // one stroke, or, with `piece`, in strokes of at most that many segments
    // (a vector surface writes a stroke as one path).
    void draw(cairo_t* cr, std::size_t piece = 0) const;
    // The rows y0 .. y1 - 1 alone, on a cr whose device space is the image's
    // moved up by y0 whole pixels. Cairo's rasterizer starts its edges at the
    // surface's first row and ends them at its last, which can shade those two
    // rows unlike the whole picture; every row between them, and a first or
    // last row that is the picture's own, comes out as draw() makes it.
    void drawRows(cairo_t* cr, int y0, int y1) const;

private:
    struct Band {
        std::vector<float> xy;  // x0 y0 x1 y1 per segment, in pixels
    };
    // strokes the segments that may reach rows top .. bottom, `piece` at a
    // time (0: a band at once)
    void stroke(cairo_t* cr, double top, double bottom, std::size_t piece) const;
    ImageSize size_;
    double minWidth_ = 0;
    std::size_t segments_ = 0;
    std::vector<Band> bands_;
};

// The colour the picture gives wood (its widest branches) halfway in depth,
// sRGB, each 0 to 1: the tree's bark where a 3D tool's lights, not the
// picture's fog, shade it.
std::array<double, 3> woodColour();

}  // namespace tarvelin::program
