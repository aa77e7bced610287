// The program's own limits, named once: what the command line, the live
// protocol and the page accept. (The node's are the core's: Ports.h and
// tarvelinPlugIn.h.)
#pragma once

namespace tarvelin::program {

// Executions per second of the live host, set by --rate or a page.
constexpr double kMinRate = 1, kMaxRate = 240;
// A picture's width and height, each 1 to this.
constexpr int kMaxPictureSide = 16384;

}  // namespace tarvelin::program
