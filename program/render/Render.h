// Pictures of a snapshot, drawn with Cairo.
//
// A View turns the tree about its vertical axis (azimuth) and tilts the top
// toward the viewer (elevation), then projects orthographically; the default
// is a three-quarter view that reads a three-way tree as 3D. A Framing is the
// box, in view space, that is fitted into the image with a margin (any finite
// box, however large or small); one framing
// used for many pictures keeps them aligned. A Drawing is a snapshot placed in
// an image: segments antialiased on a plain background, nearer ones darker,
// longer (lower-level) ones wider; entries that are not finite are skipped.
// It draws on any cairo_t in image coordinates (pixels, y down), so a PNG, an
// SVG and every frame of an animation are the same drawing.
#pragma once

#include "engine/Snapshot.h"
#include "support/ThreadPool.h"

#include <cairo.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace tarvelin::program {

struct ImageSize {
    int width = 1024;
    int height = 1024;
};

// "W" or "WxH", each 1 to 16384.
bool parseSize(std::string_view text, ImageSize* out, std::string* message);

struct View {
    double azimuth = 35;    // degrees about the vertical axis
    double elevation = 20;  // degrees, top toward the viewer
};

// "AZIMUTH,ELEVATION" in degrees, each read as parseReal reads a number
// (Timeline.h): finite, elevation -90 to 90.
bool parseView(std::string_view text, View* out, std::string* message);

// The view's rotation, worked out once for many points; any finite azimuth.
class Projection {
public:
    explicit Projection(const View& view = {});
    // The point as the view sees it: x right, y up, z toward the viewer.
    void apply(const Entry& e, float out[3]) const;

private:
    double cy_, sy_, cp_, sp_;
};

struct Framing {
    float min[3] = {0, 0, 0};  // view space
    float max[3] = {0, 0, 0};
    bool empty = true;

    // Grows the box to hold every finite entry of s as `view` sees it.
    void include(const Snapshot& s, const View& view = {});
};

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

// Pixels of a drawing: Cairo's ARGB32 (native-endian 0xAARRGGBB words, opaque
// here), `stride` bytes from one row to the next.
struct Picture {
    int width = 0, height = 0, stride = 0;
    std::vector<unsigned char> data;

    uint32_t pixel(int x, int y) const;
};

// Draws on one thread, or with a pool in horizontal strips on its threads,
// each drawn with a row to spare at both ends, so the picture is pixel for
// pixel the one-thread picture; the status of a Cairo failure in *error.
bool drawPicture(const Drawing& d, Picture* out, std::string* error, ThreadPool* pool = nullptr);

// On a failed write *error is the write's reason ("No space left on device").
bool writePng(std::FILE* out, const Picture& p, std::string* error);
// The drawing as SVG, its strokes in paths of at most kSvgPathSegments
// segments: tools built on libxml2 (librsvg, and what uses it) refuse the
// megabytes a band's path can hold. It draws what the PNG draws, apart from
// antialiasing where two paths of one band overlap.
bool writeSvg(std::FILE* out, const Drawing& d, std::string* error);
// Within the picture a segment's path data is at most about 56 bytes, so a
// path holds at most 28 KB.
constexpr std::size_t kSvgPathSegments = 512;

// The three steps at once: a drawing of s, its pixels, their PNG.
bool writePng(std::FILE* out, const Snapshot& s, const Framing& framing, ImageSize size,
              std::string* error, const View& view = {}, ThreadPool* pool = nullptr);

}  // namespace tarvelin::program
