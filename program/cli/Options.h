// What a command line asks for, once parsed: one struct per command, filled
// by parseCommandLine (CommandLine.h) with today's defaults where an option
// is not given. A new option is a field here plus one line where its command
// adds its options; outputs shared by grow and play go in Exports.
#pragma once

#include <tarvelin/tubes/Tubes.h>
#include "engine/Run.h"
#include "render/PictureOptions.h"

#include <cstdint>
#include <string>

namespace tarvelin::program {

// Outputs of a run's last list (and its frames); empty means not asked for.
struct Exports {
    std::string csv, obj, png, frames;
    ImageSize size;
    std::string svg, glb, animation;
    bool tubes = false;  // the tube mesh in the GLB, of this shape:
    int tubeSides = TubeOptions{}.sides;
    double tubeRadius = TubeOptions{}.radius;
    uint64_t fps = 30;  // of the animation
    View view;          // of every picture
};

struct GrowOptions {
    // the picture grow writes when no output is named (png is then empty here)
    static constexpr const char* kDefaultPicture = "tree.png";
    GrowPlan plan;
    EngineKind engine = EngineKind::plugin;
    Exports exports;
};

struct PlayOptions {
    std::string timeline;  // "-" for standard input
    std::string trace;     // "-" for standard output
    EngineKind engine = EngineKind::plugin;
    Exports exports;
};

struct InfoOptions {};

struct LiveOptions {
    static constexpr uint16_t kDefaultPort = 8417;
    std::string host = "127.0.0.1";  // an IP address
    uint64_t port = kDefaultPort;    // 0: the system chooses
    double rate = 30;                // executions per second while running, 1 to 240
    std::string trace;               // "-" for standard output
    std::string play;                // a timeline played first; "-" for standard input
    EngineKind engine = EngineKind::plugin;
    Inputs inputs = kDefaultInputs;  // the ports at start (before --play)
};

}  // namespace tarvelin::program
