#include "commands/Frames.h"

#include "Export.h"
#include "cli/Fail.h"
#include "cli/Progress.h"
#include "commands/OutputChecks.h"
#include "export/Animation.h"

#include <cinttypes>
#include <cstdio>

namespace tarvelin::program {

std::string frameName(const std::string& dir, uint64_t n) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%05" PRIu64 ".png", n);
    return dir + "/" + name;
}

RunResult runWithFrames(const Exports& x, const WholeRun& run, uint64_t total,
                        std::FILE* report) {
    const bool pictures = !x.frames.empty() || !x.animation.empty();
    Framing framing;
    if (pictures) {
        Progress p(total);
        RunResult first = run([&](uint64_t n, const Snapshot& s, std::string*) {
            framing.include(s, x.view);
            p.update(n);
            return true;
        });
        p.done();
        if (!first.error.empty()) die(kFailed, first.error);
        if (!x.frames.empty()) makeFolder(x.frames);
    }
    std::unique_ptr<Animation> animation;
    if (!x.animation.empty()) {
        std::string why;
        animation = makeAnimation(x.animation, static_cast<int>(x.fps), &why);
        if (!animation) die(kUsage, why);
    }
    Progress p(total);
    RunResult r = run([&](uint64_t n, const Snapshot& s, std::string* error) {
        p.update(n);
        if (!pictures) return true;
        Picture picture;
        if (!drawPicture(Drawing(s, framing, x.view, x.size), &picture, error)) return false;
        if (animation && !animation->add(picture, error)) {
            *error = x.animation + ": " + *error;
            return false;
        }
        if (x.frames.empty()) return true;
        std::string own, why;
        const std::string path = frameName(x.frames, n);
        if (writeWhole(
                path, [&](std::FILE* out) { return writePng(out, picture, &own); }, &why))
            return true;
        *error = own.empty() ? why : path + ": " + own;
        return false;
    });
    p.done();
    if (!r.error.empty()) die(kFailed, r.error);
    if (animation) {
        std::string own, why;
        if (!writeWhole(
                x.animation, [&](std::FILE* out) { return animation->write(out, &own); }, &why))
            die(kFailed, own.empty() ? why : x.animation + ": " + own);
        std::fprintf(report, "wrote %s (%" PRIu64 " frames of %" PRIu64 " executions, %" PRIu64
                             " fps)\n",
                     x.animation.c_str(), animation->frames(), animation->pictures(), x.fps);
    }
    return r;
}

}  // namespace tarvelin::program
