// Animated GIF through giflib. Each frame has a palette of its own, fitted to
// its colours: exact when it has at most 256, otherwise a median cut of its
// colour histogram with the commonest colour (the background) kept exact.
// GIF times frames in hundredths of a second, 16 bits a frame: a frame
// longer than that is the same picture in several.
#pragma once

#include "export/Animation.h"

namespace tarvelin::program {

// The widest and tallest picture the format holds (16 bits a side).
constexpr int kGifMaxSide = 65535;

std::unique_ptr<Animation> makeGifAnimation(int fps);

}  // namespace tarvelin::program
