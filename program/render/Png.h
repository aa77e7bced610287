// Pictures as PNG files.
#pragma once

#include <tarvelin/core/Snapshot.h>
#include "render/Picture.h"

#include <cstdio>
#include <string>

namespace tarvelin::program {

// On a failed write *error is the write's reason ("No space left on device").
bool writePng(std::FILE* out, const Picture& p, std::string* error);

// The three steps at once: a drawing of s, its pixels, their PNG.
bool writePng(std::FILE* out, const Snapshot& s, const Framing& framing, ImageSize size,
              std::string* error, const View& view = {}, ThreadPool* pool = nullptr);

}  // namespace tarvelin::program
