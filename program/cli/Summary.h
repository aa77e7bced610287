// The lines a run ends with: what the last list holds and how long it took.
//
//   COMMAND: [L levels, ]S segments, E entries      (each noun singular for 1)
//   bounds: x LO to HI, y LO to HI, z LO to HI    (finite entries only;
//                                                  "none (no finite entries)")
//   N executions in T s
// Numbers of the bounds in %.4g, the time in %.2f.
#pragma once

#include "engine/Run.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tarvelin::program {

// What grow reports: the levels the last list shows (RunResult::levels, the
// node's own: the root alone is one), or the levels asked for when it shows
// none (none asked, or no children).
uint64_t grownLevels(const RunResult& r, uint64_t levelsAsked);

// "1 frame", "2 frames": a count with its noun as English says it.
std::string counted(uint64_t n, const char* one, const char* many);

std::string summaryText(const char* command, const RunResult& r, std::optional<uint64_t> levels,
                        double seconds);

}  // namespace tarvelin::program
