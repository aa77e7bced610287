// Animated pictures: one frame per execution, in order, at a fixed rate.
//
// add() takes the picture of each execution in turn; a picture equal to the
// one before lengthens that frame instead of adding one, so a settled tail
// costs one frame. Frame k of n starts at round(k * 1000 / fps) ms. Frames
// are encoded as they come; write() puts out the whole file once every frame
// is in (call it inside writeWhole, so the file is whole or absent). Every
// picture must have the size of the first. The format is the file name's
// extension: .webp (lossless animated WebP) or .gif (animated GIF, each
// frame with a palette fitted to it).
#pragma once

#include "render/Render.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace tarvelin::program {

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
    explicit Animation(int fps) : fps_(fps) {}
    // A new frame starting at startMs; it lasts until the next one starts.
    virtual bool encode(const Picture& p, int64_t startMs, std::string* error) = 0;
    // The end of the last frame, and the file.
    virtual bool finish(int64_t endMs, std::FILE* out, std::string* error) = 0;

private:
    int64_t startOf(uint64_t picture) const;

    int fps_;
    uint64_t pictures_ = 0, frames_ = 0;
    Picture last_;
};

// "webp" or "gif" for a path with that extension (any case), else "".
std::string animationFormat(const std::string& path);

// An animation for `path` at `fps` (1 to 100); null with a message when the
// extension names no format it writes.
std::unique_ptr<Animation> makeAnimation(const std::string& path, int fps, std::string* error);

}  // namespace tarvelin::program
