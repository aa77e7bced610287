// Animated GIF through giflib, see Gif.h.
#include "export/Gif.h"

#include <gif_lib.h>

#include <algorithm>
#include <cassert>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tarvelin::program {
namespace {

struct Colour {
    uint32_t rgb;    // 0x00RRGGBB
    uint32_t count;  // pixels of that colour
};

int channel(uint32_t rgb, int c) { return (rgb >> (16 - 8 * c)) & 0xff; }

// A palette of at most 256 colours for a picture and each pixel's entry in it.
struct Fitted {
    std::vector<GifColorType> palette;
    std::vector<GifPixelType> pixels;  // row by row, width a row
};

Fitted fitPalette(const Picture& p) {
    std::unordered_map<uint32_t, uint32_t> histogram;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) ++histogram[p.pixel(x, y) & 0xffffff];
    std::vector<Colour> colours;
    colours.reserve(histogram.size());
    for (const auto& [rgb, count] : histogram) colours.push_back({rgb, count});
    // the commonest first (and, for equal counts, a fixed order)
    std::sort(colours.begin(), colours.end(), [](const Colour& a, const Colour& b) {
        return a.count != b.count ? a.count > b.count : a.rgb < b.rgb;
    });

    // boxes of colours, [begin, end) of `colours`; the commonest colour is a
    // box of its own, so the background stays exact
    std::vector<std::pair<std::size_t, std::size_t>> boxes;
    if (colours.size() <= 256) {
        for (std::size_t k = 0; k < colours.size(); ++k) boxes.push_back({k, k + 1});
    } else {
        boxes = {{0, 1}, {1, colours.size()}};
        // median cut: split the box with the widest channel at its pixels' median
        while (boxes.size() < 256) {
            std::size_t widest = boxes.size();
            int widestRange = 0, widestChannel = 0;
            for (std::size_t b = 0; b < boxes.size(); ++b) {
                if (boxes[b].second - boxes[b].first < 2) continue;
                for (int c = 0; c < 3; ++c) {
                    int lo = 255, hi = 0;
                    for (std::size_t k = boxes[b].first; k < boxes[b].second; ++k) {
                        lo = std::min(lo, channel(colours[k].rgb, c));
                        hi = std::max(hi, channel(colours[k].rgb, c));
                    }
                    if (hi - lo > widestRange) widest = b, widestRange = hi - lo, widestChannel = c;
                }
            }
            if (widest == boxes.size()) break;  // guard: nothing left to split
            auto [first, last] = boxes[widest];
            std::sort(colours.begin() + first, colours.begin() + last,
                      [c = widestChannel](const Colour& a, const Colour& b) {
                          return channel(a.rgb, c) < channel(b.rgb, c);
                      });
            uint64_t total = 0, half = 0;
            for (std::size_t k = first; k < last; ++k) total += colours[k].count;
            std::size_t cut = first + 1;
            for (std::size_t k = first; k + 1 < last; ++k) {
                half += colours[k].count;
                cut = k + 1;
                if (2 * half >= total) break;
            }
            boxes[widest] = {first, cut};
            boxes.push_back({cut, last});
        }
    }

    // each box's pixel-weighted mean; each colour the entry of its box
    Fitted f;
    std::unordered_map<uint32_t, GifPixelType> entry;
    entry.reserve(colours.size());
    for (std::size_t b = 0; b < boxes.size(); ++b) {
        double sum[3] = {0, 0, 0}, weight = 0;
        for (std::size_t k = boxes[b].first; k < boxes[b].second; ++k) {
            for (int c = 0; c < 3; ++c)
                sum[c] += double(channel(colours[k].rgb, c)) * colours[k].count;
            weight += colours[k].count;
            entry[colours[k].rgb] = static_cast<GifPixelType>(b);
        }
        auto mean = [&](int c) { return static_cast<GifByteType>(sum[c] / weight + 0.5); };
        f.palette.push_back({mean(0), mean(1), mean(2)});
    }
    f.pixels.resize(static_cast<std::size_t>(p.width) * p.height);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            f.pixels[static_cast<std::size_t>(y) * p.width + x] = entry[p.pixel(x, y) & 0xffffff];
    return f;
}

// A frame's delay is 16 bits of hundredths.
constexpr int64_t kLongestDelay = 65535;

int appendBytes(GifFileType* gif, const GifByteType* bytes, int length) {
    static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(bytes), length);
    return length;
}

class GifAnimation : public Animation {
public:
    explicit GifAnimation(int fps) : Animation(fps, 100) {}  // hundredths
    ~GifAnimation() override {
        int ignored;
        if (gif_ != nullptr) EGifCloseFile(gif_, &ignored);
    }

protected:
    bool encode(const Picture& p, int64_t start, std::string* error) override {
        if (gif_ == nullptr && !open(p.width, p.height, error)) return false;
        // a frame's delay comes before its pixels: it waits for the next start
        if (pending_ && !put(start, error)) return false;
        fitted_ = fitPalette(p);
        pendingStart_ = start;
        pending_ = true;
        return true;
    }

    bool finish(int64_t end, std::FILE* out, std::string* error) override {
        if (pending_ && !put(end, error)) return false;
        int code = 0;
        const int closed = EGifCloseFile(gif_, &code);
        gif_ = nullptr;
        if (closed == GIF_ERROR) return fail(code, error);
        return std::fwrite(bytes_.data(), 1, bytes_.size(), out) == bytes_.size();
    }

private:
    static bool fail(int code, std::string* error) {
        const char* why = GifErrorString(code);
        *error = std::string("GIF: ") + (why ? why : "could not be encoded");
        return false;
    }

    bool open(int width, int height, std::string* error) {
        int code = 0;
        gif_ = EGifOpen(&bytes_, appendBytes, &code);
        if (gif_ == nullptr) return fail(code, error);
        width_ = width, height_ = height;
        EGifSetGifVersion(gif_, true);
        if (EGifPutScreenDesc(gif_, width, height, 8, 0, nullptr) == GIF_ERROR)
            return fail(gif_->Error, error);
        // the application block that makes viewers loop for ever
        static const GifByteType kLoop[3] = {1, 0, 0};
        if (EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
            EGifPutExtensionBlock(gif_, 11, "NETSCAPE2.0") == GIF_ERROR ||
            EGifPutExtensionBlock(gif_, 3, kLoop) == GIF_ERROR ||
            EGifPutExtensionTrailer(gif_) == GIF_ERROR)
            return fail(gif_->Error, error);
        return true;
    }

    // The pending frame, shown until `end`: one GIF frame, or the same
    // picture in several when it lasts longer than one delay can say.
    bool put(int64_t end, std::string* error) {
        const int64_t length = end - pendingStart_;
        // at most kMaxAnimationFps, a frame lasts two hundredths or more
        assert(length >= 2);
        // a colour map's size is a power of two, at least 2
        int size = 2;
        while (size < static_cast<int>(fitted_.palette.size())) size *= 2;
        fitted_.palette.resize(size, GifColorType{0, 0, 0});
        ColorMapObject* map = GifMakeMapObject(size, fitted_.palette.data());
        if (map == nullptr) {
            *error = "GIF: out of memory";
            return false;
        }
        const int64_t pieces = (length + kLongestDelay - 1) / kLongestDelay;
        bool ok = true;
        for (int64_t k = 0; ok && k < pieces; ++k)
            ok = putImage(static_cast<int>(length * (k + 1) / pieces - length * k / pieces), map);
        GifFreeMapObject(map);
        pending_ = false;
        return ok || fail(gif_->Error, error);
    }

    bool putImage(int delay, ColorMapObject* map) {
        GraphicsControlBlock control;
        control.DisposalMode = DISPOSE_DO_NOT;
        control.UserInputFlag = false;
        control.DelayTime = delay;
        control.TransparentColor = NO_TRANSPARENT_COLOR;
        GifByteType block[4];
        const std::size_t length = EGifGCBToExtension(&control, block);
        bool ok = EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), block) !=
                      GIF_ERROR &&
                  EGifPutImageDesc(gif_, 0, 0, width_, height_, false, map) != GIF_ERROR;
        for (int y = 0; ok && y < height_; ++y)
            ok = EGifPutLine(gif_, fitted_.pixels.data() + static_cast<std::size_t>(y) * width_,
                             width_) != GIF_ERROR;
        return ok;
    }

    GifFileType* gif_ = nullptr;
    std::string bytes_;  // the file so far
    int width_ = 0, height_ = 0;
    Fitted fitted_;             // the pending frame
    int64_t pendingStart_ = 0;  // hundredths
    bool pending_ = false;
};

}  // namespace

std::unique_ptr<Animation> makeGifAnimation(int fps) { return std::make_unique<GifAnimation>(fps); }

}  // namespace tarvelin::program
