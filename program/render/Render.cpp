// Cairo pictures of a snapshot, see Render.h.
#include "render/Render.h"

#include "support/Limits.h"
#include <tarvelin/core/Printable.h>
#include "timeline/Step.h"

#include <tarvelin/core/PortText.h>

#include <cairo-svg.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace tarvelin::program {
namespace {

constexpr double kPi = 3.141592653589793;

constexpr int kDepthBands = 16;
constexpr int kWidthBands = 24;  // three to an octave of line width

constexpr double kBackground[3] = {0.976, 0.969, 0.945};
constexpr double kNearWood[3] = {0.20, 0.13, 0.08};
constexpr double kNearLeaf[3] = {0.18, 0.36, 0.16};
constexpr double kFarTint[3] = {0.70, 0.72, 0.66};

double mix(double a, double b, double t) { return a + (b - a) * t; }

// A band's colour: thin is green and thick is wood, far is tinted by the fog.
std::array<double, 3> bandColour(int widthBand, double nearness) {
    const double leaf = 1.0 - std::min(1.0, widthBand / 12.0);
    const double fog = 0.75 * (1.0 - nearness);
    std::array<double, 3> rgb;
    for (int c = 0; c < 3; ++c) rgb[c] = mix(mix(kNearWood[c], kNearLeaf[c], leaf), kFarTint[c], fog);
    return rgb;
}

// Cairo's stream callback; Cairo reports only that a write failed, so the
// write's reason is kept here.
struct Sink {
    std::FILE* file;
    int error = 0;
};

cairo_status_t writeToFile(void* closure, const unsigned char* data, unsigned int length) {
    Sink* sink = static_cast<Sink*>(closure);
    errno = 0;
    if (std::fwrite(data, 1, length, sink->file) == length) return CAIRO_STATUS_SUCCESS;
    if (sink->error == 0) sink->error = errno != 0 ? errno : EIO;
    return CAIRO_STATUS_WRITE_ERROR;
}

// The write's reason when a write failed, else Cairo's.
std::string reason(cairo_status_t status, const Sink& sink) {
    return status == CAIRO_STATUS_WRITE_ERROR && sink.error != 0 ? std::strerror(sink.error)
                                                                 : cairo_status_to_string(status);
}

}  // namespace

bool parseSize(std::string_view text, ImageSize* out, std::string* message) {
    auto number = [](std::string_view s, int* v) {
        const auto r = std::from_chars(s.data(), s.data() + s.size(), *v);
        return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size() && *v >= 1 &&
               *v <= kMaxPictureSide && s[0] != '-' && s[0] != '+';
    };
    const std::size_t x = text.find('x');
    ImageSize size;
    bool ok = x == std::string_view::npos ? number(text, &size.width)
                                          : number(text.substr(0, x), &size.width) &&
                                                number(text.substr(x + 1), &size.height);
    if (x == std::string_view::npos) size.height = size.width;
    if (!ok) {
        *message = "size " + inQuotes(text) + " is not W or WxH with each 1 to " +
                   std::to_string(kMaxPictureSide);
        return false;
    }
    *out = size;
    return true;
}

bool parseView(std::string_view text, View* out, std::string* message) {
    // each angle as every other number of the command line reads
    auto number = [](std::string_view t, double* v) {
        std::string why;
        return parseReal(t, v, &why) && std::isfinite(*v);
    };
    const std::size_t comma = text.find(',');
    View view;
    const bool ok = comma != std::string_view::npos &&
                    number(text.substr(0, comma), &view.azimuth) &&
                    number(text.substr(comma + 1), &view.elevation) && view.elevation >= -90 &&
                    view.elevation <= 90;
    if (!ok) {
        *message = "view " + inQuotes(text) +
                   " is not AZIMUTH,ELEVATION in degrees with elevation -90 to 90";
        return false;
    }
    *out = view;
    return true;
}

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

void Framing::include(const Snapshot& s, const View& view) {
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

    // widths follow the segment's length on screen, so the trunk reads thick
    // and the twigs hairline; the floor keeps the finest level visible
    const double unit = std::min(W, H) / 1024.0;
    minWidth_ = 0.55 * unit;
    const double maxWidth = 9.0 * unit;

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
            std::clamp(0.05 * std::sqrt(ex * ex + ey * ey + ez * ez) * scale, minWidth_, maxWidth);
        const int wb =
            std::clamp(static_cast<int>(std::log2(width / minWidth_) * 3.0), 0, kWidthBands - 1);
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
            const double width = minWidth_ * std::exp2((wb + 0.5) / 3.0);
            // half the width for the cap, and pixels of antialiasing to spare
            const double reach = width / 2 + 2;
            const std::array<double, 3> rgb = bandColour(wb, nearness);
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

std::array<double, 3> woodColour() { return bandColour(kWidthBands - 1, 0.5); }

uint32_t Picture::pixel(int x, int y) const {
    uint32_t v;
    std::memcpy(&v, data.data() + static_cast<std::size_t>(y) * stride + 4 * x, sizeof v);
    return v;
}

bool drawPicture(const Drawing& d, Picture* out, std::string* error, ThreadPool* pool) {
    const ImageSize size = d.size();
    out->width = size.width;
    out->height = size.height;
    out->stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, size.width);
    out->data.assign(static_cast<std::size_t>(out->stride) * size.height, 0);
    // a few strips a thread, so a strip dense with twigs does not hold up the rest
    const int threads = pool ? static_cast<int>(pool->size()) : 1;
    const int strips = threads == 1 ? 1 : std::min(size.height, 4 * threads);
    std::vector<cairo_status_t> status(strips, CAIRO_STATUS_SUCCESS);
    auto strip = [&](std::size_t k) {
        const int y0 = static_cast<int>(int64_t{size.height} * int64_t(k) / strips);
        const int y1 = static_cast<int>(int64_t{size.height} * int64_t(k + 1) / strips);
        if (strips == 1) {
            cairo_surface_t* surface = cairo_image_surface_create_for_data(
                out->data.data(), CAIRO_FORMAT_ARGB32, size.width, size.height, out->stride);
            cairo_t* cr = cairo_create(surface);
            d.draw(cr);
            status[k] = cairo_status(cr);
            cairo_destroy(cr);
            cairo_surface_destroy(surface);
            return;
        }
        // a row to spare above and below, drawn and dropped (see drawRows)
        const int top = std::max(y0 - 1, 0), bottom = std::min(y1 + 1, size.height);
        std::vector<unsigned char> rows(static_cast<std::size_t>(bottom - top) * out->stride);
        cairo_surface_t* surface = cairo_image_surface_create_for_data(
            rows.data(), CAIRO_FORMAT_ARGB32, size.width, bottom - top, out->stride);
        cairo_t* cr = cairo_create(surface);
        d.drawRows(cr, top, bottom);
        status[k] = cairo_status(cr);
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        std::memcpy(out->data.data() + static_cast<std::size_t>(y0) * out->stride,
                    rows.data() + static_cast<std::size_t>(y0 - top) * out->stride,
                    static_cast<std::size_t>(y1 - y0) * out->stride);
    };
    if (strips == 1)
        strip(0);
    else
        pool->forEach(strips, strip);
    for (cairo_status_t st : status)
        if (st != CAIRO_STATUS_SUCCESS) {
            *error = cairo_status_to_string(st);
            return false;
        }
    return true;
}

bool writePng(std::FILE* out, const Picture& p, std::string* error) {
    // opaque pixels written as RGB: a quarter smaller than with the alpha channel
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        const_cast<unsigned char*>(p.data.data()), CAIRO_FORMAT_RGB24, p.width, p.height, p.stride);
    cairo_status_t status = cairo_surface_status(surface);
    Sink sink{out};
    if (status == CAIRO_STATUS_SUCCESS)
        status = cairo_surface_write_to_png_stream(surface, writeToFile, &sink);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        *error = reason(status, sink);
        return false;
    }
    return true;
}

bool writeSvg(std::FILE* out, const Drawing& d, std::string* error) {
    Sink sink{out};
    cairo_surface_t* surface =
        cairo_svg_surface_create_for_stream(writeToFile, &sink, d.size().width, d.size().height);
    // a pixel is one user unit, as in the PNG
    cairo_svg_surface_set_document_unit(surface, CAIRO_SVG_UNIT_USER);
    cairo_t* cr = cairo_create(surface);
    d.draw(cr, kSvgPathSegments);
    cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    cairo_surface_finish(surface);  // the document is written here
    if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        *error = reason(status, sink);
        return false;
    }
    return true;
}

bool writePng(std::FILE* out, const Snapshot& s, const Framing& framing, ImageSize size,
              std::string* error, const View& view, ThreadPool* pool) {
    Picture p;
    return drawPicture(Drawing(s, framing, view, size), &p, error, pool) && writePng(out, p, error);
}

}  // namespace tarvelin::program
