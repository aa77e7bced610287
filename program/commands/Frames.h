// A run with progress and, with --frames, one picture per execution.
//
// `run` performs the whole run once, calling `each` for every execution. With
// a frames folder or an animation it is called twice: a first pass fixes one
// framing for every picture (the node is deterministic, so the second pass
// publishes the same snapshots), then the folder is made and the second pass
// draws each execution's picture once, in the options' view, for both
// consumers: DIR/frame-00001.png, ... and the animation's next frame. The
// animation is written whole after the run, and reported on `report`. A
// failed run, frame or animation ends the program with exit status 1. `total` is the number of executions the progress line shows, or 0
// when unknown.
#pragma once

#include "Run.h"
#include "cli/Options.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace tarvelin::program {

using WholeRun = std::function<RunResult(const EachExecution& each)>;

RunResult runWithFrames(const Exports& x, const WholeRun& run, uint64_t total,
                        std::FILE* report);

// DIR/frame-NNNNN.png, at least five digits.
std::string frameName(const std::string& dir, uint64_t n);

}  // namespace tarvelin::program
