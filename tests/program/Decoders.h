// Shared by the animation tests: an animated WebP or GIF decoded by the
// format's own reader (libwebp's animation decoder, giflib), and how near a
// GIF frame, with its palette of 256 colours, comes to the picture it holds.
#pragma once

#include <gtest/gtest.h>

#include <gif_lib.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace tarvelin::program {

// Turns an animated WebP or GIF into one common form, so a test can check either against the
// pictures it should hold. Both readers fill frames and ends in step: entry k of ends belongs to
// frame k and counts from the start of the animation, not from the previous frame. Input that
// cannot be opened records a test failure and comes back with no frames. The remaining functions
// work on single frames: expectFitted picks its strictness through coloursOf and uses differing
// for the exact case.
struct Decoded {
    int width = 0, height = 0;
    std::vector<std::vector<uint32_t>> frames;  // 0x00RRGGBB, row by row
    std::vector<int> ends;                      // each frame's end, ms (WebP) or cs (GIF)
};

inline Decoded decodeWebp(const std::string& bytes) {
    Decoded d;
    // WebPData only borrows the string's memory, so bytes must stay alive and unchanged until the
    // decoder is deleted.
    WebPData data{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
    WebPAnimDecoderOptions options;
    WebPAnimDecoderOptionsInit(&options);
    options.color_mode = MODE_RGBA;
    WebPAnimDecoder* dec = WebPAnimDecoderNew(&data, &options);
    EXPECT_NE(dec, nullptr) << "not an animated WebP";
    if (!dec) return d;
    WebPAnimInfo info;
    WebPAnimDecoderGetInfo(dec, &info);
    d.width = info.canvas_width, d.height = info.canvas_height;
    while (WebPAnimDecoderHasMoreFrames(dec)) {
        uint8_t* rgba = nullptr;
        int end = 0;
        // The decoder owns the canvas behind rgba and reuses it for the next frame, so the pixels
        // are copied out before the loop goes round. The end it gives is already cumulative.
        EXPECT_TRUE(WebPAnimDecoderGetNext(dec, &rgba, &end));
        std::vector<uint32_t> f(d.width * d.height);
        for (std::size_t k = 0; k < f.size(); ++k)
            f[k] = rgba[4 * k] << 16 | rgba[4 * k + 1] << 8 | rgba[4 * k + 2];
        d.frames.push_back(f);
        d.ends.push_back(end);
    }
    WebPAnimDecoderDelete(dec);
    return d;
}

// Read position for giflib's callback. The lambda must be captureless to convert to a C function
// pointer, so this state travels through UserData instead.
struct Reader {
    const std::string* bytes;
    std::size_t at = 0;
};

inline Decoded decodeGif(const std::string& bytes) {
    Decoded d;
    Reader r{&bytes};
    int code = 0;
    GifFileType* gif = DGifOpen(
        &r,
        [](GifFileType* g, GifByteType* to, int n) {
            Reader& r = *static_cast<Reader*>(g->UserData);
            // Cuts the request to what is left: with 10 bytes remaining, a request for 256 returns
            // 10 and the next returns 0. Since at never passes the size, the unsigned subtraction
            // cannot wrap.
            n = static_cast<int>(std::min<std::size_t>(n, r.bytes->size() - r.at));
            std::memcpy(to, r.bytes->data() + r.at, n);
            r.at += n;
            return n;
        },
        &code);
    EXPECT_NE(gif, nullptr) << GifErrorString(code);
    if (!gif) return d;
    EXPECT_EQ(DGifSlurp(gif), GIF_OK) << GifErrorString(gif->Error);
    d.width = gif->SWidth, d.height = gif->SHeight;
    int end = 0;
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& im = gif->SavedImages[i];
        // Frames are not composited over earlier ones, so each must span the whole canvas for
        // index k to mean the same pixel in RasterBits and in f.
        EXPECT_EQ(im.ImageDesc.Width, d.width);
        EXPECT_EQ(im.ImageDesc.Height, d.height);
        // A frame's own palette takes precedence over the file's shared one.
        const ColorMapObject* map = im.ImageDesc.ColorMap ? im.ImageDesc.ColorMap : gif->SColorMap;
        EXPECT_NE(map, nullptr);
        if (!map) break;
        std::vector<uint32_t> f(d.width * d.height);
        for (std::size_t k = 0; k < f.size(); ++k) {
            const GifColorType c = map->Colors[im.RasterBits[k]];
            f[k] = c.Red << 16 | c.Green << 8 | c.Blue;
        }
        d.frames.push_back(f);
        GraphicsControlBlock gcb;
        EXPECT_EQ(DGifSavedExtensionToGCB(gif, i, &gcb), GIF_OK);
        // GIF stores a delay per frame, so ends are summed here: delays 4, 4, 5 give 4, 8, 13.
        end += gcb.DelayTime;
        d.ends.push_back(end);
    }
    DGifCloseFile(gif, &code);
    return d;
}

// Pixels that differ, or -1 for another size.
inline long differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    if (a.size() != b.size()) return -1;
    long n = 0;
    for (std::size_t k = 0; k < a.size(); ++k) n += a[k] != b[k];
    return n;
}

inline std::size_t coloursOf(const std::vector<uint32_t>& pixels) {
    return std::set<uint32_t>(pixels.begin(), pixels.end()).size();
}

// A GIF frame against the picture: exact when the picture has at most 256
// colours; otherwise the background exact and the rest close.
inline void expectFitted(const std::vector<uint32_t>& got, const std::vector<uint32_t>& want,
                         const std::string& at) {
    ASSERT_EQ(got.size(), want.size()) << at;
    const std::size_t colours = coloursOf(want);
    if (colours <= 256) {
        EXPECT_EQ(differing(got, want), 0) << at << ": " << colours << " colours";
        return;
    }
    // Two empty pictures have already returned above with zero colours, so front() has a pixel to
    // read.
    const uint32_t background = want.front();
    double error = 0;
    int worst = 0;
    for (std::size_t k = 0; k < want.size(); ++k) {
        if (want[k] == background) {
            ASSERT_EQ(got[k], background) << at << ": background exact";
        }
        for (int c = 0; c < 3; ++c) {
            // Channels are made int before subtracting, as an unsigned difference would wrap. c
            // runs blue, green, red.
            const int e =
                std::abs(int((want[k] >> (8 * c)) & 0xff) - int((got[k] >> (8 * c)) & 0xff));
            error += e;
            worst = std::max(worst, e);
        }
    }
    // Background pixels count in the divisor but add no error, so a large background lowers the
    // mean; the limit on worst still catches a single bad pixel.
    error /= 3.0 * want.size();
    EXPECT_LT(error, 1.0) << at << ": mean error per channel, of " << colours << " colours";
    EXPECT_LT(worst, 48) << at << ": largest error of a channel";
}

}  // namespace tarvelin::program
