// A run with progress and, with --frames, one picture per execution.
//
// `run` performs the whole run once, calling `each` for every execution. With
// a frames folder it is called twice: a first pass fixes one framing for every
// picture (the node is deterministic, so the second pass publishes the same
// snapshots), then the folder is made and the second pass writes
// DIR/frame-00001.png, ... A failed run or frame ends the program with exit
// status 1. `total` is the number of executions the progress line shows, or 0
// when unknown.
#pragma once

#include "Run.h"
#include "cli/Options.h"

#include <cstdint>
#include <functional>
#include <string>

namespace tarvelin::program {

using WholeRun = std::function<RunResult(const EachExecution& each)>;

RunResult runWithFrames(const Exports& x, const WholeRun& run, uint64_t total);

// DIR/frame-NNNNN.png, at least five digits.
std::string frameName(const std::string& dir, uint64_t n);

}  // namespace tarvelin::program
