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

bool removeFrames(const std::string& dir, uint64_t* removed, std::string* error) {
    *removed = 0;
    std::error_code ec;
    const std::vector<FrameNamed> frames = frameNamesIn(dir, &ec);
    if (ec) {
        *error = printable(dir) + ": " + std::strerror(ec.value());
        return false;
    }
    for (const FrameNamed& f : frames) {
        // a folder or anything else of that name is not a frame of ours
        if (f.type != fs::file_type::regular && f.type != fs::file_type::symlink) continue;
        // a link itself is removed, never what it names
        if (fs::remove(f.path, ec)) {
            ++*removed;
        } else if (ec) {
            *error = printable(f.path) + ": cannot remove this frame of an earlier run (" +
                     std::strerror(ec.value()) + ")";
            return false;
        }
    }
    return true;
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
        [&](uint64_t n, ListView s, bool, std::string*) {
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

// The frames folder made, and an earlier run's frames gone from it; false,
// said, when either fails (no frame is then written).
bool prepareFramesFolder(const std::string& dir, std::FILE* report) {
    std::string why;
    uint64_t removed = 0;
    if (!makeFolder(dir, &why) || !removeFrames(dir, &removed, &why)) {
        failLater(why);
        return false;
    }
    if (removed > 0)
        std::fprintf(report, "removed %s of an earlier run from %s\n",
                     counted(removed, "frame", "frames").c_str(), printable(dir).c_str());
    return true;
}

// The pictures of the run that counts: each execution drawn once on the
// drawing thread (in strips on the pool), then added to the animation and
// handed to the PNG thread, which writes it as the next frame. A failed frame
// ends the frames, a failed animation the animation, and each consumer goes on
// without the other; a failed drawing ends both.
class Pictures {
public:
    Pictures(const Exports& x, bool frames, const Framing& framing, Animation* animation)
        : x_(x), framing_(framing), animation_(animation) {
        if (frames)
            pngs_.emplace([this](uint64_t n, const Picture& p,
                                 std::string* error) { return writeFrame(n, p, error); },
                          kPicturesQueued);
        drawings_.emplace(
            [this](uint64_t n, const Snapshot& s, std::string* error) { return draw(n, s, error); },
            kPicturesQueued);
    }
    Pictures(const Pictures&) = delete;
    Pictures& operator=(const Pictures&) = delete;

    // The next execution, once there is room for it; false once neither
    // consumer takes pictures any more.
    bool push(uint64_t n, ListView s) {
        std::string ended;
        return drawings_->push(n, s, &ended);
    }
    // Waits for both threads to end; each consumer's failure, "" for none.
    // Their own times go to *spent.
    struct Failures {
        std::string frames, animation;
    };
    Failures finish(TimeSpent* spent) {
        std::string ended;
        drawings_->finish(&ended);
        Failures f;
        f.animation = animationWhy_;
        if (pngs_ && !pngs_->finish(&f.frames) && f.frames.empty())
            f.frames = printable(x_.frames) + ": could not be written";
        if (!drawingWhy_.empty()) {
            if (pngs_ && f.frames.empty()) f.frames = printable(x_.frames) + ": " + drawingWhy_;
            if (animation_ != nullptr && f.animation.empty())
                f.animation = printable(x_.animation) + ": " + drawingWhy_;
        }
        spent->picturesAlongside = true;
        spent->drawing += drawing_;
        spent->writing += animating_ + writing_;
        return f;
    }

private:
    // The drawing thread's work; false ends it, when the drawing failed or no
    // consumer is left.
    bool draw(uint64_t n, const Snapshot& s, std::string*) {
        {
            Stopwatch w(&drawing_);
            if (!drawPicture(Drawing(s, framing_, x_.view, x_.size), &picture_, &drawingWhy_,
                             &pool_))
                return false;
        }
        if (animating()) {
            Stopwatch w(&animating_);
            std::string why;
            if (!animation_->add(picture_, &why))
                animationWhy_ = printable(x_.animation) + ": " + why;
        }
        if (pngs_ && !framesEnded_) {
            std::string ended;  // said by finish
            framesEnded_ = !pngs_->push(n, picture_, &ended);
        }
        return animating() || (pngs_ && !framesEnded_);
    }
    bool animating() const { return animation_ != nullptr && animationWhy_.empty(); }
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
    // the drawing thread's, read once it has ended
    std::string drawingWhy_, animationWhy_;
    bool framesEnded_ = false;
    ThreadPool pool_{0};
    // the PNG thread outlives the drawing thread, which feeds it
    std::optional<Pipeline<Picture>> pngs_;
    Picture picture_;  // the drawing thread's, its buffer reused from frame to frame
    std::optional<FramePipeline> drawings_;
};

void writeAnimation(const Exports& x, Animation& animation, std::FILE* report, TimeSpent* spent) {
    Stopwatch w(&spent->writing);
    if (writeOrSayWith(x.animation, [&](std::FILE* out, std::string* error) {
            return animation.write(out, error);
        }))
        std::fprintf(report, "wrote %s (%s of %s, %" PRIu64 " fps)\n",
                     printable(x.animation).c_str(),
                     counted(animation.frames(), "frame", "frames").c_str(),
                     counted(animation.pictures(), "execution", "executions").c_str(), x.fps);
}

}  // namespace

FramedRun runWithFrames(const Exports& x, const WholeRun& run, EngineKind engine, uint64_t total,
                        std::FILE* report, TimeSpent* spent) {
    const bool pictures = !x.frames.empty() || !x.animation.empty();
    Framing framing;
    bool frames = false;
    if (pictures) {
        framing = fixFraming(x, run, total, spent);
        frames = !x.frames.empty() && prepareFramesFolder(x.frames, report);
    }
    std::unique_ptr<Animation> animation;
    if (!x.animation.empty()) {
        std::string why;
        animation = makeAnimation(x.animation, static_cast<int>(x.fps), &why);
        if (!animation) die(kUsage, why);
    }
    std::optional<Pictures> drawn;
    if (frames || animation) drawn.emplace(x, frames, framing, animation.get());

    Progress p(total);
    bool drawing = drawn.has_value();
    FramedRun framed;
    framed.run = run(
        [&](uint64_t n, ListView s, bool, std::string*) {
            p.update(n);
            if (drawing) {
                Stopwatch w(&spent->picturesWait);
                drawing = drawn->push(n, s);
            }
            return true;  // a failed picture stops the pictures, not the run
        },
        engine, Pass::counted);
    const RunResult& r = framed.run;
    *spent += r.spent;
    Pictures::Failures failed;
    if (drawn) {
        Stopwatch w(&spent->picturesWait);
        // both threads end before the program may
        failed = drawn->finish(spent);
    }
    p.done();
    if (!r.error.empty()) die(kFailed, r.error);
    if (!failed.frames.empty()) failLater(failed.frames);
    framed.framesWritten = frames && failed.frames.empty();
    if (animation) {
        if (failed.animation.empty())
            writeAnimation(x, *animation, report, spent);
        else
            failLater(failed.animation);
    }
    return framed;
}

}  // namespace tarvelin::program
