// A drawing's pixels in strips, see Picture.h.
#include "render/Picture.h"

#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tarvelin::program {

// Renders a Drawing into ARGB32 pixels in memory, either straight into the picture's buffer or as
// horizontal strips handed to the pool. Strips run without a lock because each writes only its own
// rows of the buffer and its own status slot. A pixel is read back by copying its four bytes into
// a word; x and y are not checked, so they must lie inside the picture.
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
    // Capped at the height so that no strip is empty: 4 threads and 1000 rows give 16 strips, but
    // 10 rows give 10.
    const int strips = threads == 1 ? 1 : std::min(size.height, 4 * threads);
    std::vector<cairo_status_t> status(strips, CAIRO_STATUS_SUCCESS);
    auto strip = [&](std::size_t k) {
        // Each strip ends where the next begins, so rows are neither missed nor drawn twice: 10
        // rows in 4 strips split at 0, 2, 5, 7 and 10. The product is 64-bit so it cannot overflow
        // int.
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
        // A Cairo context keeps its first error, so one check after the drawing covers every call
        // in it; it must come before the destroy.
        status[k] = cairo_status(cr);
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        // Skips the spare row above, which the first strip does not have: y0 - top is 0 there and
        // 1 elsewhere.
        std::memcpy(out->data.data() + static_cast<std::size_t>(y0) * out->stride,
                    rows.data() + static_cast<std::size_t>(y0 - top) * out->stride,
                    static_cast<std::size_t>(y1 - y0) * out->stride);
    };
    if (strips == 1)
        strip(0);
    else
        pool->forEach(strips, strip);
    // The topmost failed strip gives the message; *out may then be partly drawn.
    for (cairo_status_t st : status)
        if (st != CAIRO_STATUS_SUCCESS) {
            *error = cairo_status_to_string(st);
            return false;
        }
    return true;
}

}  // namespace tarvelin::program
