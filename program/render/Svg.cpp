// Drawings as SVG files, see Svg.h.
#include "render/Svg.h"

#include "render/CairoStream.h"

#include <cairo-svg.h>

namespace tarvelin::program {

bool writeSvg(std::FILE* out, const Drawing& d, std::string* error) {
    CairoStream sink{out};
    cairo_surface_t* surface = cairo_svg_surface_create_for_stream(writeToCairoStream, &sink,
                                                                   d.size().width, d.size().height);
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
        *error = cairoFailure(status, sink);
        return false;
    }
    return true;
}

}  // namespace tarvelin::program
