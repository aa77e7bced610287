// Animations, decoded by the formats' own readers: libwebp's animation
// decoder and giflib's.
#include "Render.h"
#include "TreeFixture.h"
#include "export/Animation.h"

#include <gtest/gtest.h>

#include <gif_lib.h>
#include <webp/demux.h>

#include <cstring>
#include <set>

namespace tarvelin::program {
namespace {

// Pictures of a tree growing from 2 to `levels` levels, in one framing.
std::vector<Picture> growing(int levels, ImageSize size) {
    Framing framing;
    framing.include(grownTree(levels, 3));
    std::vector<Picture> out;
    for (int l = 2; l <= levels; ++l) {
        Picture p;
        std::string why;
        EXPECT_TRUE(drawPicture(Drawing(grownTree(l, 3), framing, View{}, size), &p, &why)) << why;
        out.push_back(p);
    }
    return out;
}

std::string animate(const std::string& name, int fps, const std::vector<const Picture*>& pictures,
                    uint64_t* frames = nullptr) {
    std::string why;
    std::unique_ptr<Animation> a = makeAnimation(name, fps, &why);
    EXPECT_NE(a, nullptr) << why;
    if (!a) return "";
    for (const Picture* p : pictures) EXPECT_TRUE(a->add(*p, &why)) << why;
    EXPECT_EQ(a->pictures(), pictures.size());
    if (frames) *frames = a->frames();
    char* data = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&data, &size);
    EXPECT_TRUE(a->write(out, &why)) << why;
    std::fclose(out);
    std::string bytes(data, size);
    std::free(data);
    return bytes;
}

struct Decoded {
    int width = 0, height = 0;
    std::vector<std::vector<uint32_t>> frames;  // 0x00RRGGBB, row by row
    std::vector<int> ends;                      // each frame's end, ms (WebP) or cs (GIF)
};

Decoded decodeWebp(const std::string& bytes) {
    Decoded d;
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

struct Reader {
    const std::string* bytes;
    std::size_t at = 0;
};

Decoded decodeGif(const std::string& bytes) {
    Decoded d;
    Reader r{&bytes};
    int code = 0;
    GifFileType* gif = DGifOpen(&r,
                                [](GifFileType* g, GifByteType* to, int n) {
                                    Reader& r = *static_cast<Reader*>(g->UserData);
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
        EXPECT_EQ(im.ImageDesc.Width, d.width);
        EXPECT_EQ(im.ImageDesc.Height, d.height);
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
        end += gcb.DelayTime;
        d.ends.push_back(end);
    }
    DGifCloseFile(gif, &code);
    return d;
}

std::vector<uint32_t> rgbOf(const Picture& p) {
    std::vector<uint32_t> out;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) out.push_back(p.pixel(x, y) & 0xffffff);
    return out;
}

// Pixels that differ, or -1 for another size.
long differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    if (a.size() != b.size()) return -1;
    long n = 0;
    for (std::size_t k = 0; k < a.size(); ++k) n += a[k] != b[k];
    return n;
}

std::size_t coloursOf(const std::vector<uint32_t>& pixels) {
    return std::set<uint32_t>(pixels.begin(), pixels.end()).size();
}

// A GIF frame against the picture: exact when the picture has at most 256
// colours; otherwise the background exact and the rest close.
void expectFitted(const std::vector<uint32_t>& got, const std::vector<uint32_t>& want,
                  const std::string& at) {
    ASSERT_EQ(got.size(), want.size()) << at;
    const std::size_t colours = coloursOf(want);
    if (colours <= 256) {
        EXPECT_EQ(differing(got, want), 0) << at << ": " << colours << " colours";
        return;
    }
    const uint32_t background = want.front();
    double error = 0;
    int worst = 0;
    for (std::size_t k = 0; k < want.size(); ++k) {
        if (want[k] == background) {
            ASSERT_EQ(got[k], background) << at << ": background exact";
        }
        for (int c = 0; c < 3; ++c) {
            const int e =
                std::abs(int((want[k] >> (8 * c)) & 0xff) - int((got[k] >> (8 * c)) & 0xff));
            error += e;
            worst = std::max(worst, e);
        }
    }
    error /= 3.0 * want.size();
    EXPECT_LT(error, 1.0) << at << ": mean error per channel, of " << colours << " colours";
    EXPECT_LT(worst, 48) << at << ": largest error of a channel";
}

TEST(Animation, RepeatedPicturesLengthenOneFrame) {
    const std::vector<Picture> g = growing(4, {80, 60});
    ASSERT_EQ(g.size(), 3u);
    // executions: 2 levels twice, 3 levels once, 4 levels three times; at 30
    // fps they start at 0, 33, 67, 100, 133 and 167 ms and the last ends at 200
    const std::vector<const Picture*> run = {&g[0], &g[0], &g[1], &g[2], &g[2], &g[2]};
    struct Case {
        const char* name;
        Decoded (*decode)(const std::string&);
        std::vector<int> ends;
        bool exact;
    };
    const Case cases[] = {{"a.webp", decodeWebp, {67, 100, 200}, true},
                          {"a.GIF", decodeGif, {7, 10, 20}, false}};  // hundredths
    for (const Case& c : cases) {
        uint64_t frames = 0;
        const Decoded d = c.decode(animate(c.name, 30, run, &frames));
        EXPECT_EQ(frames, 3u) << c.name;
        EXPECT_EQ(d.width, 80) << c.name;
        EXPECT_EQ(d.height, 60) << c.name;
        ASSERT_EQ(d.frames.size(), 3u) << c.name;
        EXPECT_EQ(d.ends, c.ends) << c.name;
        for (std::size_t k = 0; k < 3; ++k) {
            const std::string at = c.name + std::string(", frame ") + std::to_string(k);
            if (c.exact)
                EXPECT_EQ(differing(d.frames[k], rgbOf(g[k])), 0) << at;
            else
                expectFitted(d.frames[k], rgbOf(g[k]), at);
        }
    }
}

TEST(Animation, GifPaletteIsFittedToAPictureOfManyColours) {
    const std::vector<Picture> g = growing(7, {400, 300});
    const Picture& p = g.back();
    const std::vector<uint32_t> want = rgbOf(p);
    ASSERT_GT(coloursOf(want), 256u) << "the fixture needs more colours than a GIF holds";
    const Decoded d = decodeGif(animate("a.gif", 10, {&g[0], &p}));
    ASSERT_EQ(d.frames.size(), 2u);
    EXPECT_EQ(d.ends, (std::vector<int>{10, 20}));
    expectFitted(d.frames[0], rgbOf(g[0]), "first frame");
    expectFitted(d.frames[1], want, "last frame");
}

TEST(Animation, RefusesWhatItCannotWrite) {
    std::string why;
    for (const char* name : {"a.png", "a", "webp", "dir.gif/a", "a.webp.txt"}) {
        EXPECT_EQ(makeAnimation(name, 30, &why), nullptr) << name;
        EXPECT_NE(why.find(".webp or a .gif"), std::string::npos) << why;
        EXPECT_EQ(animationFormat(name), "") << name;
    }
    EXPECT_EQ(animationFormat("out/x.WebP"), "webp");
    EXPECT_EQ(animationFormat("x.gif"), "gif");

    const std::vector<Picture> small = growing(2, {20, 20});
    const std::vector<Picture> large = growing(2, {21, 20});
    for (const char* name : {"a.webp", "a.gif"}) {
        std::unique_ptr<Animation> a = makeAnimation(name, 30, &why);
        ASSERT_NE(a, nullptr);
        std::FILE* out = std::tmpfile();
        EXPECT_FALSE(a->write(out, &why)) << name << ": no frames";
        EXPECT_TRUE(a->add(small[0], &why)) << why;
        EXPECT_FALSE(a->add(large[0], &why)) << name << ": another size";
        EXPECT_NE(why.find("size"), std::string::npos) << why;
        std::fclose(out);
    }
}

}  // namespace
}  // namespace tarvelin::program
