#include "commands/Frames.h"

#include "Export.h"
#include "cli/Fail.h"
#include "cli/Progress.h"
#include "commands/OutputChecks.h"

#include <cinttypes>
#include <cstdio>

namespace tarvelin::program {

std::string frameName(const std::string& dir, uint64_t n) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%05" PRIu64 ".png", n);
    return dir + "/" + name;
}

RunResult runWithFrames(const Exports& x, const WholeRun& run, uint64_t total) {
    Framing framing;
    if (!x.frames.empty()) {
        Progress p(total);
        RunResult first = run([&](uint64_t n, const Snapshot& s, std::string*) {
            framing.include(s);
            p.update(n);
            return true;
        });
        p.done();
        if (!first.error.empty()) die(kFailed, first.error);
        makeFolder(x.frames);
    }
    Progress p(total);
    RunResult r = run([&](uint64_t n, const Snapshot& s, std::string* error) {
        p.update(n);
        if (x.frames.empty()) return true;
        std::string cairoWhy, why;
        const std::string path = frameName(x.frames, n);
        if (writeWhole(
                path, [&](std::FILE* out) { return writePng(out, s, framing, x.size, &cairoWhy); },
                &why))
            return true;
        *error = cairoWhy.empty() ? why : path + ": " + cairoWhy;
        return false;
    });
    p.done();
    if (!r.error.empty()) die(kFailed, r.error);
    return r;
}

}  // namespace tarvelin::program
