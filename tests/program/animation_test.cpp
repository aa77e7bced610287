// Animations, decoded by the formats' own readers: libwebp's animation
// decoder and giflib's.
#include "export/Animation.h"
#include "Decoders.h"
#include "TreeFixture.h"
#include "export/Webp.h"
#include "render/Render.h"

#include <gtest/gtest.h>

#include <cmath>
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

// `n` pictures of w x h, each of one colour of its own (n at most 256).
std::vector<Picture> distinct(int n, int w = 8, int h = 4) {
    std::vector<Picture> out(n);
    for (int k = 0; k < n; ++k) {
        Picture& p = out[k];
        p.width = w, p.height = h, p.stride = 4 * w;
        const uint32_t argb = 0xff000000u | uint32_t(k) * 0x010305u;
        p.data.resize(static_cast<std::size_t>(p.stride) * h);
        for (std::size_t at = 0; at < p.data.size(); at += 4) std::memcpy(&p.data[at], &argb, 4);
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

std::vector<uint32_t> rgbOf(const Picture& p) {
    std::vector<uint32_t> out;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) out.push_back(p.pixel(x, y) & 0xffffff);
    return out;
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

// Each frame ends at its own time rounded in the format's unit, counted
// from the start: rounding each frame's length alone drifts (30 frames of
// 3.33 hundredths rounded to 3 make 0.9 s of a second's animation). And no
// frame is shorter than 20 ms, which browsers would hold for 100 ms.
TEST(Animation, FrameTimesAddUpToTheAskedTime) {
    const std::vector<Picture> pictures = distinct(60);
    std::vector<const Picture*> run;
    for (const Picture& p : pictures) run.push_back(&p);
    struct Format {
        const char* name;
        Decoded (*decode)(const std::string&);
        int unitsPerSecond;  // of the decoded ends
    };
    const Format formats[] = {{"a.webp", decodeWebp, 1000}, {"a.gif", decodeGif, 100}};
    for (const Format& f : formats) {
        for (int fps : {30, 7, 24, 45, 49, kMaxAnimationFps, 1}) {
            const std::string at = f.name + std::string(" at ") + std::to_string(fps) + " fps";
            const Decoded d = f.decode(animate(f.name, fps, run));
            ASSERT_EQ(d.ends.size(), run.size()) << at;
            for (std::size_t k = 0; k < d.ends.size(); ++k) {
                const double asked = double(k + 1) * f.unitsPerSecond / fps;
                EXPECT_LE(std::abs(d.ends[k] - asked), 0.5) << at << ", frame " << k;
                const int length = d.ends[k] - (k == 0 ? 0 : d.ends[k - 1]);
                EXPECT_GE(length * 1000, 20 * f.unitsPerSecond) << at << ", frame " << k;
            }
            EXPECT_NEAR(d.ends.back(), double(run.size()) * f.unitsPerSecond / fps, 1.0)
                << at << ": the whole";
        }
    }
}

// A GIF frame's delay is 16 bits of hundredths, 655.35 s: a longer one is
// the same picture in frames that add up to its time, none longer than a
// delay holds, whether or not its length divides by their number (2000
// pictures at 3 fps last 66667 hundredths, in two frames).
TEST(Animation, GifFrameLongerThanADelayKeepsItsTime) {
    const std::vector<Picture> two = distinct(2);
    struct Case {
        std::size_t repeats;
        int fps;
    };
    for (const Case& c : {Case{700, 1}, Case{2000, 3}}) {
        const std::string at = std::to_string(c.repeats) + " at " + std::to_string(c.fps) + " fps";
        std::vector<const Picture*> run(c.repeats, &two[0]);
        run.push_back(&two[1]);
        uint64_t frames = 0;
        const Decoded d = decodeGif(animate("a.gif", c.fps, run, &frames));
        EXPECT_EQ(frames, 2u) << at << ": one picture, then the other";
        // each picture ends at its own time in hundredths, rounded
        const auto endOf = [&](std::size_t pictures) {
            return static_cast<int>(std::lround(100.0 * double(pictures) / c.fps));
        };
        ASSERT_EQ(d.ends.size(), 3u) << at << ": the long picture in two frames, then the other";
        EXPECT_EQ(d.ends[1], endOf(c.repeats)) << at << ": the two frames add up to its time";
        EXPECT_LE(d.ends[0], 65535) << at;
        EXPECT_LE(d.ends[1] - d.ends[0], 65535) << at;
        EXPECT_LE(std::abs((d.ends[1] - d.ends[0]) - d.ends[0]), 1) << at << ": evenly cut";
        EXPECT_EQ(d.ends[2], endOf(c.repeats + 1)) << at;
        ASSERT_EQ(d.frames.size(), 3u) << at;
        EXPECT_EQ(d.frames[0], rgbOf(two[0])) << at;
        EXPECT_EQ(d.frames[1], rgbOf(two[0])) << at;
        EXPECT_EQ(d.frames[2], rgbOf(two[1])) << at;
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

    // a WebP holds at most 16383 pixels a side, a GIF more than any picture
    const Picture wide = distinct(1, kWebpMaxSide + 1, 1)[0];
    const Picture tall = distinct(1, 1, kWebpMaxSide + 1)[0];
    for (const Picture* p : {&wide, &tall}) {
        std::unique_ptr<Animation> webp = makeAnimation("a.webp", 30, &why);
        EXPECT_FALSE(webp->add(*p, &why));
        EXPECT_EQ(why, "WebP: at most 16383 pixels a side");
        EXPECT_EQ(animationMaxSide("a.webp"), kWebpMaxSide);
        std::unique_ptr<Animation> gif = makeAnimation("a.gif", 30, &why);
        EXPECT_TRUE(gif->add(*p, &why)) << why;
        EXPECT_GE(animationMaxSide("a.GIF"), 16384);
    }
}

}  // namespace
}  // namespace tarvelin::program
