#include "commands/Frames.h"

#include "export/CsvObj.h"
#include "support/Pipeline.h"
#include <tarvelin/core/Printable.h>
#include "render/Render.h"
#include "support/ThreadPool.h"
#include "cli/Fail.h"
#include "cli/Progress.h"
#include "cli/Summary.h"
#include "commands/Exports.h"
#include "commands/OutputChecks.h"
#include "export/Animation.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace tarvelin::program {

std::string frameName(const std::string& dir, uint64_t n) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%05" PRIu64 ".png", n);
    return dir + "/" + name;
}

bool isFrameName(std::string_view name) {
    const std::string_view head = "frame-", tail = ".png";
    if (name.size() < head.size() + 5 + tail.size() || name.substr(0, head.size()) != head ||
        name.substr(name.size() - tail.size()) != tail)
        return false;
    const std::string_view digits =
        name.substr(head.size(), name.size() - head.size() - tail.size());
    return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

uint64_t removeFrames(const std::string& dir) {
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) die(kFailed, printable(dir) + ": " + std::strerror(errno));
    std::vector<std::string> names;
    while (const dirent* e = readdir(d))
        if (isFrameName(e->d_name)) names.push_back(e->d_name);
    closedir(d);
    uint64_t removed = 0;
    for (const std::string& name : names) {
        const std::string path = dir + "/" + name;
        struct stat st;
        // a folder or anything else of that name is not a frame of ours
        if (lstat(path.c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)))
            continue;
        if (unlink(path.c_str()) != 0)
            die(kFailed, printable(path) + ": cannot remove this frame of an earlier run (" +
                             std::strerror(errno) + ")");
        ++removed;
    }
    return removed;
}

namespace {

// Executions waiting for the drawing thread, and pictures for the PNG thread:
// each holds a copy of its snapshot or pixels.
constexpr std::size_t kPicturesQueued = 2;

void addTimes(const RunResult& r, TimeSpent* spent) {
    spent->ports += r.spent.ports;
    spent->node += r.spent.node;
    spent->hostForm += r.spent.hostForm;
    spent->reading += r.spent.reading;
}

}  // namespace

RunResult runWithFrames(const Exports& x, const WholeRun& run, EngineKind engine, uint64_t total,
                        std::FILE* report, TimeSpent* spent) {
    const bool pictures = !x.frames.empty() || !x.animation.empty();
    Framing framing;
    if (pictures) {
        Progress p(total);
        RunResult first = run(
            [&](uint64_t n, const Snapshot& s, bool, std::string*) {
                framing.include(s, x.view);
                p.update(n);
                return true;
            },
            EngineKind::core, Pass::framing);
        p.done();
        addTimes(first, spent);
        if (!first.error.empty()) die(kFailed, first.error);
        if (!x.frames.empty()) {
            makeFolder(x.frames);
            if (const uint64_t removed = removeFrames(x.frames))
                std::fprintf(report, "removed %s of an earlier run from %s\n",
                             counted(removed, "frame", "frames").c_str(),
                             printable(x.frames).c_str());
        }
    }
    std::unique_ptr<Animation> animation;
    if (!x.animation.empty()) {
        std::string why;
        animation = makeAnimation(x.animation, static_cast<int>(x.fps), &why);
        if (!animation) die(kUsage, why);
    }
    // the two threads' own times, read once they have ended
    double drawing = 0, animating = 0, writing = 0;
    ThreadPool pool(pictures ? 0 : 1);  // one thread has no workers to start
    // PNG frames encoded and written on a thread of their own while the next
    // picture is drawn; it outlives the drawing thread, which feeds it
    std::optional<Pipeline<Picture>> pngs;
    if (!x.frames.empty())
        pngs.emplace(
            [&](uint64_t n, const Picture& picture, std::string* error) {
                Stopwatch w(&writing);
                std::string own, why;
                const std::string path = frameName(x.frames, n);
                // a name of our own: a link or anything else planted there
                // is replaced, not followed
                if (writeWhole(
                        path, [&](std::FILE* out) { return writePng(out, picture, &own); }, &why,
                        Names::own))
                    return true;
                *error = own.empty() ? why : printable(path) + ": " + own;
                return false;
            },
            kPicturesQueued);
    Picture picture;  // the drawing thread's, its buffer reused from frame to frame
    std::optional<FramePipeline> queue;
    if (pictures)
        queue.emplace(
            [&](uint64_t n, const Snapshot& s, std::string* error) {
                {
                    Stopwatch w(&drawing);
                    if (!drawPicture(Drawing(s, framing, x.view, x.size), &picture, error, &pool))
                        return false;
                }
                if (animation) {
                    Stopwatch w(&animating);
                    if (!animation->add(picture, error)) {
                        *error = printable(x.animation) + ": " + *error;
                        return false;
                    }
                }
                return !pngs || pngs->push(n, picture, error);
            },
            kPicturesQueued);
    Progress p(total);
    RunResult r = run(
        [&](uint64_t n, const Snapshot& s, bool, std::string* error) {
            p.update(n);
            if (!queue) return true;
            Stopwatch w(&spent->picturesWait);
            return queue->push(n, s, error);
        },
        engine, Pass::counted);
    addTimes(r, spent);
    std::string picturesWhy;
    bool picturesDone = true;
    if (queue) {
        Stopwatch w(&spent->picturesWait);
        // both threads end before the program may: a failed drawing stops the
        // PNGs that follow, a failed PNG the drawing
        const bool drawn = queue->finish(&picturesWhy);
        std::string pngsWhy;
        const bool written = !pngs || pngs->finish(&pngsWhy);
        if (drawn && !written) picturesWhy = pngsWhy;
        picturesDone = drawn && written;
        spent->picturesAlongside = true;
        spent->drawing += drawing;
        spent->writing += animating + writing;
    }
    p.done();
    if (!r.error.empty()) die(kFailed, r.error);
    if (!picturesDone) die(kFailed, picturesWhy);
    if (animation) {
        Stopwatch w(&spent->writing);
        if (writeOrDieWith(x.animation, [&](std::FILE* out, std::string* error) {
                return animation->write(out, error);
            }))
            std::fprintf(report, "wrote %s (%s of %s, %" PRIu64 " fps)\n", printable(x.animation).c_str(),
                     counted(animation->frames(), "frame", "frames").c_str(),
                     counted(animation->pictures(), "execution", "executions").c_str(), x.fps);
    }
    return r;
}

}  // namespace tarvelin::program
