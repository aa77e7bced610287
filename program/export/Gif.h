// Animated GIF through giflib. Each frame has a palette of its own, fitted to
// its colours: exact when it has at most 256, otherwise a median cut of its
// colour histogram with the commonest colour (the background) kept exact.
// GIF times frames in hundredths of a second.
#pragma once

#include "export/Animation.h"

namespace tarvelin::program {

std::unique_ptr<Animation> makeGifAnimation(int fps);

}  // namespace tarvelin::program
