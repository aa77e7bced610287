// A drawing's pixels, drawn on one thread or in strips on a pool.
#pragma once

#include "render/Drawing.h"
#include "support/ThreadPool.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tarvelin::program {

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

}  // namespace tarvelin::program
