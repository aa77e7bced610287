// A run with progress and, with --frames or --animation, one picture per
// execution.
//
// `run` performs the whole run once in the engine it is given, calling `each`
// for every execution; the run that counts is made in `engine`. With a frames
// folder or an animation a first pass fixes one framing for every picture: it
// runs in the core engine, which publishes the plug-in's snapshots bit for
// bit without paying for the host form. Then the folder is made, the frames
// of an earlier run are removed from it (every file named frame-NNNNN.png,
// nothing else; "removed N frames of an earlier run from DIR" on `report`),
// and the run that counts draws each execution's picture once, in the
// options' view, for both consumers: DIR/frame-00001.png, ... and the
// animation's next frame.
// The pictures are drawn in strips on every core, on a thread of their own
// while the run goes on, and the PNG frames encoded and written on another
// while the next picture is drawn, with at most a few waiting at each. The animation
// is written whole after the run, and reported on `report`. A failed run
// ends the program with exit status 1. A frames folder that cannot be made
// or emptied, a frame that cannot be written (the frames end there, those
// before it stay) or an animation that cannot be made is said with its reason
// (failLater), and the run and the other outputs go on. `total` is the number of executions the
// progress line shows, or 0 when unknown. The executions' times of both passes, the pictures'
// drawing and writing, and the time the run waited for them are added to *spent.
#pragma once

#include "cli/Options.h"
#include "engine/Run.h"
#include "support/TimeSpent.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace tarvelin::program {

// Which run `run` is making: the first pass that fixes the framing, or the
// run that counts (the only one with pictures, frames, or a trace).
enum class Pass { framing, counted };
using WholeRun = std::function<RunResult(const EachExecution& each, EngineKind engine, Pass pass)>;

struct FramedRun {
    RunResult run;
    bool framesWritten = false;  // every frame of the run, with --frames
};
FramedRun runWithFrames(const Exports& x, const WholeRun& run, EngineKind engine, uint64_t total,
                        std::FILE* report, TimeSpent* spent);

// DIR/frame-NNNNN.png, at least five digits.
std::string frameName(const std::string& dir, uint64_t n);
// Whether `name` is one frameName gives: "frame-", five digits or more, ".png".
bool isFrameName(std::string_view name);
// What `dir` holds under a frame's name, each as it is (a link not
// followed), in the folder's order; *error set when it cannot be listed.
struct FrameNamed {
    std::string path;  // DIR/NAME
    std::filesystem::file_type type;
};
std::vector<FrameNamed> frameNamesIn(const std::string& dir, std::error_code* error);
// Removes the files and links of `dir` that isFrameName names (a link
// itself, never what it names), counting them in *removed; false with
// *error when the folder cannot be listed or a frame cannot be removed.
bool removeFrames(const std::string& dir, uint64_t* removed, std::string* error);

}  // namespace tarvelin::program
