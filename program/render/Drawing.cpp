// The drawing of a snapshot, see Drawing.h.
#include "render/Drawing.h"

#include "render/Palette.h"
#include "render/Shading.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace tarvelin::program {
namespace {

// The segments are stroked in bands of depth and of width (render/Shading.h),
// each band in one colour and one width.
constexpr int kDepthBands = 16;
constexpr int kWidthBands = 24;  // more than the 13 the range of widths spans

}  // namespace

Drawing::Drawing(const Snapshot& s, const Framing& framing, const View& view, ImageSize size)
    : size_(size), bands_(kDepthBands * kWidthBands) {
    Framing box = framing;
    if (box.empty) {
        for (int a = 0; a < 3; ++a) box.min[a] = -1, box.max[a] = 1;
        box.empty = false;
    }
    const double W = size.width, H = size.height;
    const double margin = 0.06 * std::min(W, H);
    // in double: the extent of finite floats can pass the largest float
    auto extent = [&](int a) { return static_cast<double>(box.max[a]) - box.min[a]; };
    auto middle = [&](int a) { return 0.5 * (static_cast<double>(box.min[a]) + box.max[a]); };
    double scale = std::numeric_limits<double>::infinity();
    if (extent(0) > 0) scale = (W - 2 * margin) / extent(0);
    if (extent(1) > 0) scale = std::min(scale, (H - 2 * margin) / extent(1));
    if (!(scale < std::numeric_limits<double>::infinity())) scale = 1.0;  // a box of one point
    const double cx = middle(0), cy = middle(1);
    const double dz = extent(2) > 0 ? extent(2) : 1.0;

    // widths follow the segment's length on screen (render/Shading.h)
    const double unit = std::min(W, H) / 1024.0;
    minWidth_ = kShading.minWidth * unit;
    const double maxWidth = kShading.maxWidth * unit;

    const Projection projection(view);
    for (std::size_t k = 0; k + 1 < s.size(); k += 2) {
        if (!finitePoint(s[k]) || !finitePoint(s[k + 1])) continue;
        float a[3], b[3];
        projection.apply(s[k], a);
        projection.apply(s[k + 1], b);
        const double ax = W / 2 + (a[0] - cx) * scale, ay = H / 2 - (a[1] - cy) * scale;
        const double bx = W / 2 + (b[0] - cx) * scale, by = H / 2 - (b[1] - cy) * scale;
        if (!std::isfinite(ax) || !std::isfinite(ay) || !std::isfinite(bx) || !std::isfinite(by))
            continue;
        const double ex = static_cast<double>(s[k].x) - s[k + 1].x;
        const double ey = static_cast<double>(s[k].y) - s[k + 1].y;
        const double ez = static_cast<double>(s[k].z) - s[k + 1].z;
        const double width =
            std::clamp(kShading.widthPerLength * std::sqrt(ex * ex + ey * ey + ez * ez) * scale,
                       minWidth_, maxWidth);
        // a band of drawn width, not the segment's level in the tree: a level
        // growing in, or seen end on, is drawn thinner than its level's
        const int wb =
            std::clamp(static_cast<int>(std::log2(width / minWidth_) * kShading.bandsPerOctave), 0,
                       kWidthBands - 1);
        // within 0..1 before it becomes a band: a depth can overflow to inf
        const double depth = (0.5 * (a[2] + b[2]) - box.min[2]) / dz;
        const double depth01 = depth >= 0.0 ? std::min(depth, 1.0) : 0.0;
        const int db = std::min(static_cast<int>(depth01 * kDepthBands), kDepthBands - 1);
        auto& xy = bands_[db * kWidthBands + wb].xy;
        xy.insert(xy.end(), {static_cast<float>(ax), static_cast<float>(ay), static_cast<float>(bx),
                             static_cast<float>(by)});
        ++segments_;
    }
}

void Drawing::draw(cairo_t* cr, std::size_t piece) const {
    const double inf = std::numeric_limits<double>::infinity();
    stroke(cr, -inf, inf, piece);
}

// Segments that cannot reach the rows are left out of the path: they add no
// edge there, so they change no pixel of those rows.
void Drawing::drawRows(cairo_t* cr, int y0, int y1) const {
    cairo_save(cr);
    cairo_translate(cr, 0, -y0);
    stroke(cr, y0, y1, 0);
    cairo_restore(cr);
}

void Drawing::stroke(cairo_t* cr, double top, double bottom, std::size_t piece) const {
    cairo_save(cr);
    cairo_set_source_rgb(cr, kBackground[0], kBackground[1], kBackground[2]);
    cairo_paint(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_GOOD);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_tolerance(cr, 0.5);  // round caps of hairlines need no finer curves
    // far bands first, so nearer branches cross in front
    for (int db = 0; db < kDepthBands; ++db) {
        const double nearness = (db + 0.5) / kDepthBands;
        for (int wb = kWidthBands - 1; wb >= 0; --wb) {
            const auto& xy = bands_[db * kWidthBands + wb].xy;
            if (xy.empty()) continue;
            const double width = minWidth_ * std::exp2((wb + 0.5) / kShading.bandsPerOctave);
            // half the width for the cap, and pixels of antialiasing to spare
            const double reach = width / 2 + 2;
            const Rgb rgb = shadeColour(wb, nearness);
            std::size_t inPath = 0;
            auto strokePath = [&] {
                if (inPath == 0) return;
                cairo_set_source_rgb(cr, rgb[0], rgb[1], rgb[2]);
                cairo_set_line_width(cr, width);
                cairo_stroke(cr);
                inPath = 0;
            };
            for (std::size_t p = 0; p < xy.size(); p += 4) {
                if (std::max(xy[p + 1], xy[p + 3]) < top - reach ||
                    std::min(xy[p + 1], xy[p + 3]) > bottom + reach)
                    continue;
                cairo_move_to(cr, xy[p], xy[p + 1]);
                cairo_line_to(cr, xy[p + 2], xy[p + 3]);
                if (++inPath == piece) strokePath();
            }
            strokePath();
        }
    }
    cairo_restore(cr);
}

std::array<double, 3> woodColour() { return shadeColour(kWidthBands - 1, 0.5); }

}  // namespace tarvelin::program
