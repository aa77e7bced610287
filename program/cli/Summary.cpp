/*
 * Builds the closing report of a run from its last list, in one pass over the entries for the
 * bounds, and supplies the singular or plural wording that other reports share.
 */
#include "cli/Summary.h"

#include <tarvelin/core/tarvelinPlugIn.h>

#include <fmt/format.h>
#include <algorithm>
#include <cinttypes>
#include <cmath>

namespace tarvelin::program {

uint64_t grownLevels(const RunResult& r, uint64_t levelsAsked) {
    return r.levels.value_or(levelsAsked);
}

namespace {

// A bound as the summary shows it: four significant digits, as %.4g.
std::string bound(double v) { return fmt::format("{:.4g}", v); }

}  // namespace

std::string counted(uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string summaryText(const char* command, const RunResult& r, std::optional<uint64_t> levels,
                        double seconds) {
    // Two entries make one segment, so 120 entries are 60 segments.
    const uint64_t segments = r.last.size() / 2;
    std::string text = std::string(command) + ": ";
    if (levels) text += counted(*levels, "level", "levels") + ", ";
    text += counted(segments, "segment", "segments") + ", " +
            counted(r.last.size(), "entry", "entries") + "\n";
    // These zeros are placeholders: the first finite entry overwrites them. Otherwise x values
    // from 2 to 5 would be reported as 0 to 5.
    float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    bool any = false;
    for (const Entry& e : r.last) {
        if (!finitePoint(e)) continue;
        const float v[3] = {e.x, e.y, e.z};
        for (int a = 0; a < 3; ++a) {
            lo[a] = any ? std::min(lo[a], v[a]) : v[a];
            hi[a] = any ? std::max(hi[a], v[a]) : v[a];
        }
        // Set after the loop over the axes, so that the first point starts all three bounds and
        // not x alone.
        any = true;
    }
    if (any)
        text += "bounds: x " + bound(lo[0]) + " to " + bound(hi[0]) + ", y " + bound(lo[1]) +
                " to " + bound(hi[1]) + ", z " + bound(lo[2]) + " to " + bound(hi[2]) + "\n";
    else
        text += "bounds: none (no finite entries)\n";
    text +=
        counted(r.executions, "execution", "executions") + fmt::format(" in {:.2f} s\n", seconds);
    return text;
}

}  // namespace tarvelin::program
