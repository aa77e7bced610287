// Animated WebP through libwebp's WebPAnimEncoder: lossless frames, so every
// frame decodes to the picture drawn.
#pragma once

#include "export/Animation.h"

namespace tarvelin::program {

// The widest and tallest picture the format holds (libwebp's WEBP_MAX_DIMENSION).
constexpr int kWebpMaxSide = 16383;

std::unique_ptr<Animation> makeWebpAnimation(int fps);

}  // namespace tarvelin::program
