// Frame merging, timing and the choice of format, see Animation.h.
#include "export/Animation.h"

#include <tarvelin/core/Printable.h>
#include "export/Gif.h"
#include "export/Webp.h"

#include <algorithm>
#include <cassert>
#include <cctype>

namespace tarvelin::program {

int64_t Animation::startOf(uint64_t picture) const {
    // from the picture's number, so rounding never drifts over a long run
    const uint64_t fps = static_cast<uint64_t>(fps_);
    // Adding half the divisor rounds to the nearest unit. At 30 fps in hundredths, pictures 1, 2
    // and 3 start at 230/60 = 3, 430/60 = 7 and 630/60 = 10, so the frames last 3, 4 and 3.
    return static_cast<int64_t>((picture * unitsPerSecond_ * 2 + fps) / (2 * fps));
}

bool Animation::add(const Picture& p, std::string* error) {
    if (pictures_ > 0 && (p.width != last_.width || p.height != last_.height)) {
        *error = "animation frames differ in size";
        return false;
    }
    const bool same = pictures_ > 0 && p.stride == last_.stride && p.data == last_.data;
    if (!same) {
        // pictures_ still excludes this picture, so it is its index: after A, A, the new B starts
        // at startOf(2), which gives A both turns. A failure leaves last_ and both counts as they
        // were.
        if (!encode(p, startOf(pictures_), error)) return false;
        last_ = p;
        ++frames_;
    }
    ++pictures_;
    return true;
}

bool Animation::write(std::FILE* out, std::string* error) {
    if (pictures_ == 0) {
        *error = "no frames to animate";
        return false;
    }
    // With every picture counted, the start of the one after the last is the end of the animation.
    return finish(startOf(pictures_), out, error);
}

std::string animationFormat(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    const std::size_t slash = path.rfind('/');
    // A dot before the last slash belongs to a directory: "a.gif/tree" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == "webp" || ext == "gif" ? ext : "";
}

int animationMaxSide(const std::string& path) {
    // Unknown extensions get the GIF limit too; makeAnimation is what refuses them.
    return animationFormat(path) == "webp" ? kWebpMaxSide : kGifMaxSide;
}

std::unique_ptr<Animation> makeAnimation(const std::string& path, int fps, std::string* error) {
    // startOf divides by fps, so zero must not get through.
    assert(fps >= 1 && fps <= kMaxAnimationFps);
    const std::string format = animationFormat(path);
    if (format == "webp") return makeWebpAnimation(fps);
    if (format == "gif") return makeGifAnimation(fps);
    *error = printable(path) + ": an animation is a .webp or a .gif file";
    return nullptr;
}

}  // namespace tarvelin::program
