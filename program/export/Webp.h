// Animated WebP through libwebp's WebPAnimEncoder: lossless frames, so every
// frame decodes to the picture drawn.
#pragma once

#include "export/Animation.h"

namespace tarvelin::program {

std::unique_ptr<Animation> makeWebpAnimation(int fps);

}  // namespace tarvelin::program
