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

// Levels that a list of `segments` shows with numDiv children per point
// (above 3 acts as 3), or none when that cannot be told: no children, or a
// count no full tree of 1 to 13 levels has (a list grown with another numDiv).
std::optional<uint64_t> levelsShown(uint64_t segments, uint64_t numDiv);

// What grow reports: the levels the list shows (an empty list the root alone,
// or none when none were asked), or the levels asked for when the list
// shows none.
uint64_t grownLevels(const RunResult& r, uint64_t levelsAsked);

// "1 frame", "2 frames": a count with its noun as English says it.
std::string counted(uint64_t n, const char* one, const char* many);

std::string summaryText(const char* command, const RunResult& r, std::optional<uint64_t> levels,
                        double seconds);

}  // namespace tarvelin::program
