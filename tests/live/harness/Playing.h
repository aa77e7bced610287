// The live host set up as most tests need it: a server replaying a timeline,
// the timelines that grow a tree, `tarvelin play` run alongside to compare
// with, and the page's requests the tests send most.
#pragma once

#include "LiveProcess.h"
#include "Page.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarvelin::program::live::harness {

// A server replaying `timeline` (FOLDER/play.tl) on the core engine, with more
// arguments; its port, 0 when it did not start.
uint16_t startPlaying(LiveProcess& server, const std::string& folder, const std::string& timeline,
                      std::vector<std::string> args = {});

// A timeline that grows the tree to `levels` levels at `numDiv`, each
// execution regenerating.
std::string grownTimeline(int levels, int numDiv = 3);

// `tarvelin play ARGS...`, its output and errors in `out` (read and let go
// when none is given); its exit status.
int runPlay(const std::vector<std::string>& args, const std::string& out = "");

// Whether a page saw the server's --play replay end (its requests are refused
// until then).
bool replayEnded(uint16_t port);

// A page opened once the replay has ended (another page saw it end): it is
// sent the state and the latest list, and no list of the replay after them.
std::unique_ptr<Page> pageAfterReplay(uint16_t port);

inline constexpr const char* kAddOn = R"({"type":"set","port":"input_addLevel","value":true})";
inline constexpr const char* kAddOff = R"({"type":"set","port":"input_addLevel","value":false})";
inline constexpr const char* kAddHeld =
    R"({"type":"set","port":"input_addLevel","value":true,"hold":true})";
inline constexpr const char* kRemoveOn =
    R"({"type":"set","port":"input_removeLevel","value":true})";
inline constexpr const char* kRemoveOff =
    R"({"type":"set","port":"input_removeLevel","value":false})";
inline constexpr const char* kStep = R"({"type":"step"})";

// One step; its executed message's line, "" when none came.
std::string stepLine(Page& page);

}  // namespace tarvelin::program::live::harness
