#include "commands/Frames.h"

#include <tarvelin/core/Printable.h>
#include "cli/Fail.h"
#include "cli/Progress.h"
#include "cli/Summary.h"
#include "commands/Exports.h"
#include "commands/OutputChecks.h"
#include "export/Animation.h"
#include "export/CsvObj.h"
#include "render/Render.h"
#include "support/Pipeline.h"
#include "support/ThreadPool.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace fs = std::filesystem;

namespace tarvelin::program {

std::string frameName(const std::string& dir, uint64_t n) {
    return dir + fmt::format("/frame-{:05}.png", n);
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

std::vector<FrameNamed> frameNamesIn(const std::string& dir, std::error_code* error) {
    std::vector<FrameNamed> found;
    error->clear();
    fs::directory_iterator it(dir, *error), end;
    for (; !*error && it != end; it.increment(*error)) {
        const std::string name = it->path().filename().string();
        if (!isFrameName(name)) continue;
        std::error_code ec;
        // what the name itself is: a link is not followed
        const fs::file_type type = it->symlink_status(ec).type();
        if (!ec) found.push_back({dir + "/" + name, type});
    }
    return found;
}

uint64_t removeFrames(const std::string& dir) {
    std::error_code ec;
    const std::vector<FrameNamed> frames = frameNamesIn(dir, &ec);
    if (ec) die(kFailed, printable(dir) + ": " + std::strerror(ec.value()));
    uint64_t removed = 0;
    for (const FrameNamed& f : frames) {
        // a folder or anything else of that name is not a frame of ours
        if (f.type != fs::file_type::regular && f.type != fs::file_type::symlink) continue;
        // a link itself is removed, never what it names
        if (fs::remove(f.path, ec))
            ++removed;
        else if (ec)
            die(kFailed, printable(f.path) + ": cannot remove this frame of an earlier run (" +
                             std::strerror(ec.value()) + ")");
    }
    return removed;
}

namespace {

// Executions waiting for the drawing thread, and pictures for the PNG thread:
// each holds a copy of its snapshot or pixels.
constexpr std::size_t kPicturesQueued = 2;

// The first pass, in the core engine: one framing for every picture.
Framing fixFraming(const Exports& x, const WholeRun& run, uint64_t total, TimeSpent* spent) {
    Framing framing;
    Progress p(total);
    const RunResult first = run(
        [&](uint64_t n, const Snapshot& s, bool, std::string*) {
            framing.include(s, x.view);
            p.update(n);
            return true;
        },
        EngineKind::core, Pass::framing);
    p.done();
    *spent += first.spent;
    if (!first.error.empty()) die(kFailed, first.error);
    return framing;
}

// The frames folder made, and an earlier run's frames gone from it.
void prepareFramesFolder(const std::string& dir, std::FILE* report) {
    makeFolder(dir);
    if (const uint64_t removed = removeFrames(dir))
        std::fprintf(report, "removed %s of an earlier run from %s\n",
                     counted(removed, "frame", "frames").c_str(), printable(dir).c_str());
}

// The pictures of the run that counts: each execution drawn once on the
// drawing thread (in strips on the pool), then added to the animation and
// handed to the PNG thread, which writes it as the next frame. A failed
// drawing stops the PNGs that follow, a failed PNG the drawing.
class Pictures {
public:
    Pictures(const Exports& x, const Framing& framing, Animation* animation)
        : x_(x), framing_(framing), animation_(animation) {
        if (!x.frames.empty())
            pngs_.emplace([this](uint64_t n, const Picture& p,
                                 std::string* error) { return writeFrame(n, p, error); },
                          kPicturesQueued);
        drawings_.emplace(
            [this](uint64_t n, const Snapshot& s, std::string* error) { return draw(n, s, error); },
            kPicturesQueued);
    }
    Pictures(const Pictures&) = delete;
    Pictures& operator=(const Pictures&) = delete;

    // The next execution, once there is room for it; false with *error when
    // the pictures have failed.
    bool push(uint64_t n, const Snapshot& s, std::string* error) {
        return drawings_->push(n, s, error);
    }
    // Waits for both threads to end; false with *error when either failed.
    // Their own times go to *spent.
    bool finish(std::string* error, TimeSpent* spent) {
        const bool drawn = drawings_->finish(error);
        std::string pngsWhy;
        const bool written = !pngs_ || pngs_->finish(&pngsWhy);
        if (drawn && !written) *error = pngsWhy;
        spent->picturesAlongside = true;
        spent->drawing += drawing_;
        spent->writing += animating_ + writing_;
        return drawn && written;
    }

private:
    bool draw(uint64_t n, const Snapshot& s, std::string* error) {
        {
            Stopwatch w(&drawing_);
            if (!drawPicture(Drawing(s, framing_, x_.view, x_.size), &picture_, error, &pool_))
                return false;
        }
        if (animation_ != nullptr) {
            Stopwatch w(&animating_);
            if (!animation_->add(picture_, error)) {
                *error = printable(x_.animation) + ": " + *error;
                return false;
            }
        }
        return !pngs_ || pngs_->push(n, picture_, error);
    }
    bool writeFrame(uint64_t n, const Picture& picture, std::string* error) {
        Stopwatch w(&writing_);
        // a name of our own: a link or anything else planted there is
        // replaced, not followed
        return writeWhole(
            frameName(x_.frames, n),
            [&](std::FILE* out, std::string* why) { return writePng(out, picture, why); }, error,
            Names::own);
    }

    const Exports& x_;
    const Framing& framing_;
    Animation* animation_;
    // the threads' own times, read once they have ended
    double drawing_ = 0, animating_ = 0, writing_ = 0;
    ThreadPool pool_{0};
    // the PNG thread outlives the drawing thread, which feeds it
    std::optional<Pipeline<Picture>> pngs_;
    Picture picture_;  // the drawing thread's, its buffer reused from frame to frame
    std::optional<FramePipeline> drawings_;
};

void writeAnimation(const Exports& x, Animation& animation, std::FILE* report, TimeSpent* spent) {
    Stopwatch w(&spent->writing);
    if (writeOrDieWith(x.animation, [&](std::FILE* out, std::string* error) {
            return animation.write(out, error);
        }))
        std::fprintf(report, "wrote %s (%s of %s, %" PRIu64 " fps)\n",
                     printable(x.animation).c_str(),
                     counted(animation.frames(), "frame", "frames").c_str(),
                     counted(animation.pictures(), "execution", "executions").c_str(), x.fps);
}

}  // namespace

RunResult runWithFrames(const Exports& x, const WholeRun& run, EngineKind engine, uint64_t total,
                        std::FILE* report, TimeSpent* spent) {
    const bool pictures = !x.frames.empty() || !x.animation.empty();
    Framing framing;
    if (pictures) {
        framing = fixFraming(x, run, total, spent);
        if (!x.frames.empty()) prepareFramesFolder(x.frames, report);
    }
    std::unique_ptr<Animation> animation;
    if (!x.animation.empty()) {
        std::string why;
        animation = makeAnimation(x.animation, static_cast<int>(x.fps), &why);
        if (!animation) die(kUsage, why);
    }
    std::optional<Pictures> drawn;
    if (pictures) drawn.emplace(x, framing, animation.get());

    Progress p(total);
    const RunResult r = run(
        [&](uint64_t n, const Snapshot& s, bool, std::string* error) {
            p.update(n);
            if (!drawn) return true;
            Stopwatch w(&spent->picturesWait);
            return drawn->push(n, s, error);
        },
        engine, Pass::counted);
    *spent += r.spent;
    std::string picturesWhy;
    bool picturesDone = true;
    if (drawn) {
        Stopwatch w(&spent->picturesWait);
        // both threads end before the program may
        picturesDone = drawn->finish(&picturesWhy, spent);
    }
    p.done();
    if (!r.error.empty()) die(kFailed, r.error);
    if (!picturesDone) die(kFailed, picturesWhy);
    if (animation) writeAnimation(x, *animation, report, spent);
    return r;
}

}  // namespace tarvelin::program
