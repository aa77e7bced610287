// Checks of a command's outputs made before its run, so that nothing is run
// for outputs that cannot all be written. Each check ends the program when
// it fails (cli/Fail.h):
// - exit status 2, a command line that contradicts itself: two outputs that
//   name the same file (through links, hard links included), an output that
//   is the file being read (the frames folder holding it under a frame's
//   name included), a file of the frames folder's own pattern
//   (frame-NNNNN.png) named by another output (or where its links lead), or
//   something in the frames folder under that pattern that is not a file or
//   a link (a folder, FIFO, device or socket). Devices, FIFOs, sockets and
//   descriptors are written in place and may be named more than once.
// - exit status 1, an output that cannot be written: its temporary file is
//   made and removed where the output goes (output/Output.h).
// makeFolder makes the frames folder, or accepts a folder that is there;
// false with "DIR: reason" otherwise.
#pragma once

#include <string>
#include <vector>

namespace tarvelin::program {

struct NamedOutput {
    std::string option;   // "--csv"
    std::string path;     // "" when not asked for; "-" is standard output
    bool folder = false;  // a folder of frames
};

// `input` is the file read ("-": standard input), or "" when none.
void checkOutputs(const std::vector<NamedOutput>& outputs, const std::string& input);
bool makeFolder(const std::string& dir, std::string* error);

}  // namespace tarvelin::program
