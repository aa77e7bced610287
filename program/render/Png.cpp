// Pictures as PNG files, see Png.h.
#include "render/Png.h"

#include "render/CairoStream.h"

#include <cairo.h>

namespace tarvelin::program {

bool writePng(std::FILE* out, const Picture& p, std::string* error) {
    // opaque pixels written as RGB: a quarter smaller than with the alpha channel
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        const_cast<unsigned char*>(p.data.data()), CAIRO_FORMAT_RGB24, p.width, p.height, p.stride);
    cairo_status_t status = cairo_surface_status(surface);
    CairoStream sink{out};
    if (status == CAIRO_STATUS_SUCCESS)
        status = cairo_surface_write_to_png_stream(surface, writeToCairoStream, &sink);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        *error = cairoFailure(status, sink);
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
