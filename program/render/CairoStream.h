// Cairo's output stream over a stdio file. Cairo reports only that a write
// failed, so the write's own reason (errno) is kept beside it.
#pragma once

#include <cairo.h>

#include <cstdio>
#include <string>

namespace tarvelin::program {

struct CairoStream {
    std::FILE* file;
    int error = 0;  // the errno of the first failed write
};

// Cairo's write callback; `closure` is a CairoStream.
cairo_status_t writeToCairoStream(void* closure, const unsigned char* data, unsigned int length);

// The write's reason when a write failed, else Cairo's.
std::string cairoFailure(cairo_status_t status, const CairoStream& stream);

}  // namespace tarvelin::program
