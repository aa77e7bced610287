// Animations, decoded by the formats' own readers: libwebp's animation
// decoder and giflib's.
#include "render/Render.h"
#include "Decoders.h"
#include "TreeFixture.h"
#include "export/Animation.h"

#include <gtest/gtest.h>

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
