// Animated pictures: one frame per execution, in order, at a fixed rate.
//
// add() takes the picture of each execution in turn; a picture equal to the
// one before lengthens that frame instead of adding one, so a settled tail
// costs one frame. Times are counted in the format's own unit (WebP's
// milliseconds, GIF's hundredths of a second): frame k of n starts at
// round(k * unit / fps) from the animation's start, never from the frame
// before, so the whole lasts n / fps within one unit. Frames are encoded as
// they come; write() puts out the whole file once every frame is in (call it
// inside writeWhole, so the file is whole or absent). Every picture must have
// the size of the first, at most animationMaxSide a side. The format is the file name's
// extension: .webp (lossless animated WebP) or .gif (animated GIF, each
// frame with a palette fitted to it).
#pragma once

#include "render/Picture.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace tarvelin::program {

// Browsers hold a frame of 10 ms or less for 100 ms, and GIF counts in
// hundredths: at most 50 frames a second, every frame lasts at least 20 ms,
// two hundredths, which every viewer plays as written.
constexpr int kMaxAnimationFps = 50;

class Animation {
public:
    virtual ~Animation() = default;

    // False with a message when the frame cannot be taken (another size, or
    // the encoder failed); the animation is then not to be written.
    bool add(const Picture& p, std::string* error);
    bool write(std::FILE* out, std::string* error);

    uint64_t pictures() const { return pictures_; }  // add() calls
    uint64_t frames() const { return frames_; }      // after merging

protected:
    // unitsPerSecond: of the times given to encode and finish
    Animation(int fps, int64_t unitsPerSecond) : fps_(fps), unitsPerSecond_(unitsPerSecond) {}
    // A new frame starting at `start`; it lasts until the next one starts.
    virtual bool encode(const Picture& p, int64_t start, std::string* error) = 0;
    // The end of the last frame, and the file.
    virtual bool finish(int64_t end, std::FILE* out, std::string* error) = 0;

private:
    int64_t startOf(uint64_t picture) const;

    int fps_;
    int64_t unitsPerSecond_;
    uint64_t pictures_ = 0, frames_ = 0;
    Picture last_;
};

// "webp" or "gif" for a path with that extension (any case), else "".
std::string animationFormat(const std::string& path);

// The widest and tallest picture the format of `path` holds (a GIF's is
// above every picture's size, a WebP's is not).
int animationMaxSide(const std::string& path);

// An animation for `path` at `fps` (1 to kMaxAnimationFps); null with a
// message when the extension names no format it writes.
std::unique_ptr<Animation> makeAnimation(const std::string& path, int fps, std::string* error);

}  // namespace tarvelin::program
