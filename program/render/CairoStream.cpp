// Cairo's stream over a stdio file, see CairoStream.h.
#include "render/CairoStream.h"

#include <cerrno>
#include <cstring>

namespace tarvelin::program {

// Cairo hands its output to writeToCairoStream, which keeps the first failed write's errno so that
// cairoFailure can report it instead of cairo's general write error.
cairo_status_t writeToCairoStream(void* closure, const unsigned char* data, unsigned int length) {
    CairoStream* sink = static_cast<CairoStream*>(closure);
    // Cleared first, so a short write that sets no errno is recorded as EIO, not as a stale error.
    errno = 0;
    if (std::fwrite(data, 1, length, sink->file) == length) return CAIRO_STATUS_SUCCESS;
    if (sink->error == 0) sink->error = errno != 0 ? errno : EIO;
    return CAIRO_STATUS_WRITE_ERROR;
}

std::string cairoFailure(cairo_status_t status, const CairoStream& stream) {
    return status == CAIRO_STATUS_WRITE_ERROR && stream.error != 0 ? std::strerror(stream.error)
                                                                   : cairo_status_to_string(status);
}

}  // namespace tarvelin::program
