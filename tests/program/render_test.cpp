// Pictures: size, framing, views, SVG, and that the tree is actually drawn.
#include "render/Render.h"

#include "support/CoreFrame.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cairo.h>
#include <expat.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <cmath>

#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace tarvelin::program {
namespace {

struct Image {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;  // 0x00RRGGBB
    int inked(uint32_t background) const {
        int n = 0;
        for (uint32_t p : pixels) n += (p & 0xffffff) != (background & 0xffffff);
        return n;
    }
};

// Drawn, written as PNG and read back, so the file's pixels are the ones checked.
Image render(const Snapshot& s, const Framing& f, ImageSize size, const View& view = {}) {
    char* data = nullptr;
    std::size_t bytes = 0;
    std::FILE* out = open_memstream(&data, &bytes);
    std::string why;
    EXPECT_TRUE(writePng(out, s, f, size, &why, view)) << why;
    std::fclose(out);
    // one file per process: test runs of several builds share the folder
    const std::string tmp =
        ::testing::TempDir() + "render_test-" + std::to_string(getpid()) + ".png";
    std::FILE* file = std::fopen(tmp.c_str(), "wb");
    std::fwrite(data, 1, bytes, file);
    std::fclose(file);
    std::free(data);
    // read back through Cairo's own PNG reader
    cairo_surface_t* img = cairo_image_surface_create_from_png(tmp.c_str());
    std::remove(tmp.c_str());
    Image im;
    EXPECT_EQ(cairo_surface_status(img), CAIRO_STATUS_SUCCESS);
    if (cairo_surface_status(img) != CAIRO_STATUS_SUCCESS) return im;
    cairo_surface_flush(img);
    im.width = cairo_image_surface_get_width(img);
    im.height = cairo_image_surface_get_height(img);
    const int stride = cairo_image_surface_get_stride(img);
    const unsigned char* p = cairo_image_surface_get_data(img);
    for (int y = 0; y < im.height; ++y)
        for (int x = 0; x < im.width; ++x)
            im.pixels.push_back(*reinterpret_cast<const uint32_t*>(p + y * stride + 4 * x));
    cairo_surface_destroy(img);
    return im;
}

// A small Y: a trunk and two branches, in the plane z = 0.
const Snapshot kY = {{0, 1, 0, 1}, {0, 0, 0, 1},       {-0.5f, 1.5f, 0, 1},
                     {0, 1, 0, 1}, {0.5f, 1.5f, 0, 1}, {0, 1, 0, 1}};

TEST(Render, ImageHasTheAskedSizeAndTreePixels) {
    Framing f;
    f.include(kY);
    for (ImageSize size : {ImageSize{320, 200}, ImageSize{64, 64}}) {
        const Image im = render(kY, f, size);
        EXPECT_EQ(im.width, size.width);
        EXPECT_EQ(im.height, size.height);
        const uint32_t background = im.pixels.front();  // a corner lies in the margin
        const int inked = im.inked(background);
        EXPECT_GT(inked, size.width / 4) << "the lines are drawn";
        EXPECT_LT(inked, size.width * size.height / 2) << "and the background stays plain";
    }
}

TEST(Render, EmptyAndNonFiniteSnapshotsGiveAPlainPicture) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Snapshot bad = {{nan, 0, 0, 1}, {0, 0, 0, 1}, {inf, 1, 0, 1}, {0, 0, 0, 1}};
    Framing f;
    f.include(bad);  // only the finite points count
    EXPECT_FALSE(f.empty);
    for (const Snapshot& s : {Snapshot{}, bad}) {
        const Framing framing = s.empty() ? Framing{} : f;
        const Image im = render(s, framing, {50, 40});
        ASSERT_EQ(im.pixels.size(), 50u * 40u);
        EXPECT_EQ(im.inked(im.pixels.front()), 0);
        EXPECT_EQ(Drawing(s, framing, View{}, {50, 40}).segments(), 0u)
            << "the caller can tell nothing was drawn";
    }
    EXPECT_EQ(Drawing(kY, f, View{}, {50, 40}).segments(), 3u);
    // finite points whose view depth overflows to infinity still draw
    // (the sanitizer build checks the float-to-band conversion)
    const Snapshot far = {{0, 3e38f, 3.3e38f, 1}, {0, 0, 0, 1}};
    Framing ff;
    ff.include(far);
    const Image im = render(far, ff, {50, 40});
    EXPECT_EQ(im.pixels.size(), 50u * 40u);
}

// Rows and columns that hold ink, as a box.
struct InkBox {
    int left, top, right, bottom;
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
};
InkBox inkBox(const Image& im) {
    const uint32_t background = im.pixels.front() & 0xffffff;
    InkBox b{im.width, im.height, -1, -1};
    for (int y = 0; y < im.height; ++y)
        for (int x = 0; x < im.width; ++x)
            if ((im.pixels[y * im.width + x] & 0xffffff) != background) {
                b.left = std::min(b.left, x), b.right = std::max(b.right, x);
                b.top = std::min(b.top, y), b.bottom = std::max(b.bottom, y);
            }
    return b;
}

TEST(Render, FitsAnyFiniteExtentWithAMargin) {
    // the Y at sizes from tiny to near the largest float, and a tree whose
    // width (-3e38 to 3e38) is itself beyond the largest float
    std::vector<std::pair<float, Snapshot>> trees;
    for (float k : {1.0f, 1e-20f, 1e11f, 1e20f, 1e37f}) {
        Snapshot s = kY;
        for (Entry& e : s) e.x *= k, e.y *= k, e.z *= k;
        trees.push_back({k, s});
    }
    trees.push_back(
        {3e38f, {{-3e38f, 1e38f, 0, 1}, {0, 0, 0, 1}, {3e38f, 2e38f, 0, 1}, {0, 0, 0, 1}}});
    for (const auto& [k, tree] : trees) {
        SCOPED_TRACE(k);
        Framing f;
        f.include(tree);
        const InkBox b = inkBox(render(tree, f, {200, 200}));
        // the larger extent fills the image less the 6% margin each side
        EXPECT_GE(b.top, 6);
        EXPECT_GE(b.left, 6);
        EXPECT_LE(b.bottom, 193);
        EXPECT_LE(b.right, 193);
        EXPECT_GE(std::max(b.width(), b.height()), 170) << "fitted, not a dot or blank";
    }
}

TEST(Render, ViewTurnsAndTiltsTheTree) {
    // kY lies in the plane z = 0, 1 wide and 1.5 tall:
    //   front (0, 0): a Y, taller than wide
    //   side (90, 0): seen edge on, a vertical line
    //   top (0, 90): seen from above, a horizontal line
    //   below (0, -90): the same line from underneath
    struct Case {
        View view;
        bool thin, flat;  // ink a few pixels wide / a few pixels tall
    };
    const Case cases[] = {{{0, 0}, false, false},
                          {{90, 0}, true, false},
                          {{0, 90}, false, true},
                          {{0, -90}, false, true},
                          {{35, 20}, false, false}};
    for (const Case& c : cases) {
        Framing f;
        f.include(kY, c.view);
        const InkBox b = inkBox(render(kY, f, {200, 200}, c.view));
        const std::string at =
            "view " + std::to_string(c.view.azimuth) + "," + std::to_string(c.view.elevation);
        EXPECT_EQ(b.width() < 16, c.thin) << at << ": " << b.width() << " wide";
        EXPECT_EQ(b.height() < 16, c.flat) << at << ": " << b.height() << " tall";
    }
}

TEST(Render, DefaultViewIsTheThreeQuarterView) {
    Framing a, b;
    a.include(kY);
    b.include(kY, View{35, 20});
    EXPECT_EQ(render(kY, a, {96, 80}).pixels, render(kY, b, {96, 80}, View{35, 20}).pixels);
    EXPECT_NE(render(kY, a, {96, 80}).pixels, render(kY, a, {96, 80}, View{36, 20}).pixels);
}

// Whole turns are left out before the angle is used: a huge azimuth is the
// turn it ends on, not an overflow to a blank picture.
TEST(Render, AHugeAzimuthIsTheTurnItEndsOn) {
    const View huge{5.8e307, 20}, same{344, 20};  // 5.8e307 = 344 modulo 360, exactly
    Framing a, b;
    a.include(kY, huge);
    b.include(kY, same);
    const Image im = render(kY, a, {96, 80}, huge);
    EXPECT_EQ(im.pixels, render(kY, b, {96, 80}, same).pixels);
    EXPECT_GE(inkBox(im).width(), 16) << "drawn, not blank";
}

TEST(Render, ParseView) {
    const std::pair<const char*, View> good[] = {
        {"35,20", {35, 20}},       {"-120.5,0", {-120.5, 0}},    {"720,90", {720, 90}},
        {"0,-90", {0, -90}},       {"+30,10", {30, 10}},         {"0x1p5,20", {32, 20}},
        {"1e2,-0x1p3", {100, -8}}, {"5.8e307,20", {5.8e307, 20}}};
    for (const auto& [text, want] : good) {
        View got;
        std::string why;
        ASSERT_TRUE(parseView(text, &got, &why)) << text;
        EXPECT_EQ(got.azimuth, want.azimuth) << text;
        EXPECT_EQ(got.elevation, want.elevation) << text;
    }
    for (const char* text : {"", "35", "35,", ",20", "35;20", "35,20,1", "35, 20", "0,90.5",
                             "0,-91", "inf,0", "nan,0", "0,nan", "1e999,0", "a,b"}) {
        View got;
        std::string why;
        EXPECT_FALSE(parseView(text, &got, &why)) << text;
        EXPECT_NE(why.find("AZIMUTH,ELEVATION"), std::string::npos) << text;
    }
}

// What an SVG holds, as an XML parser reads it.
struct SvgRead {
    bool wellFormed = false;
    std::string root, width, height;
    int paths = 0;
    int moves = 0, lines = 0;    // drawing commands over every path
    std::vector<int> pathMoves;  // of each path in turn
};

SvgRead readSvg(const std::string& text) {
    SvgRead r;
    XML_Parser parser = XML_ParserCreate("UTF-8");
    XML_SetUserData(parser, &r);
    XML_SetStartElementHandler(parser, [](void* user, const XML_Char* name, const XML_Char** at) {
        SvgRead& r = *static_cast<SvgRead*>(user);
        const std::string element = name;
        if (r.root.empty()) r.root = element;
        for (int k = 0; at[k]; k += 2) {
            const std::string key = at[k], value = at[k + 1];
            if (element == "svg" && key == "width") r.width = value;
            if (element == "svg" && key == "height") r.height = value;
            if (element == "path" && key == "d") {
                ++r.paths;
                r.pathMoves.push_back(0);
                for (char c : value) r.pathMoves.back() += c == 'M', r.lines += c == 'L';
                r.moves += r.pathMoves.back();
            }
        }
    });
    r.wellFormed =
        XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return r;
}

std::string svgOf(const Drawing& d) {
    char* data = nullptr;
    std::size_t bytes = 0;
    std::FILE* out = open_memstream(&data, &bytes);
    std::string why;
    EXPECT_TRUE(writeSvg(out, d, &why)) << why;
    std::fclose(out);
    std::string text(data, bytes);
    std::free(data);
    return text;
}

TEST(Render, SvgHoldsEverySegmentDrawn) {
    Framing f;
    f.include(kY);
    const SvgRead y = readSvg(svgOf(Drawing(kY, f, View{}, {320, 200})));
    EXPECT_TRUE(y.wellFormed);
    EXPECT_EQ(y.root, "svg");
    EXPECT_EQ(y.width, "320");
    EXPECT_EQ(y.height, "200");
    EXPECT_EQ(y.moves, 3) << "one stroke per segment of the Y";
    EXPECT_EQ(y.lines, 3);

    // a segment with a non-finite end is not drawn, in the SVG as in the PNG
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Snapshot some = kY;
    some.push_back({nan, 0, 0, 1});
    some.push_back({0, 0, 0, 1});
    const SvgRead s = readSvg(svgOf(Drawing(some, f, View{}, {320, 200})));
    EXPECT_TRUE(s.wellFormed);
    EXPECT_EQ(s.moves, 3);

    // nothing to draw: still a document, with no strokes
    const SvgRead none = readSvg(svgOf(Drawing(Snapshot{}, Framing{}, View{}, {8, 8})));
    EXPECT_TRUE(none.wellFormed);
    EXPECT_EQ(none.moves, 0);
}

// A band of the drawing is stroked in paths of at most kSvgPathSegments
// segments, in order: what tools built on libxml2 can read.
TEST(Render, SvgStrokesABandInBoundedPaths) {
    // segments of one length at one depth, seen straight on: all in one band
    const int n = 2 * static_cast<int>(kSvgPathSegments) + 276;
    Snapshot s;
    for (int k = 0; k < n; ++k) {
        const float x = static_cast<float>(k % 40), y = static_cast<float>(k / 40);
        s.insert(s.end(), {{x, y, 0, 1}, {x + 0.5f, y, 0, 1}});
    }
    const View ahead{0, 0};
    Framing f;
    f.include(s, ahead);
    const Drawing d(s, f, ahead, {400, 400});
    ASSERT_EQ(d.segments(), std::size_t(n));
    const SvgRead r = readSvg(svgOf(d));
    EXPECT_TRUE(r.wellFormed);
    const int most = static_cast<int>(kSvgPathSegments);
    EXPECT_EQ(r.pathMoves, (std::vector<int>{most, most, 276}));
    EXPECT_EQ(r.lines, n);
}

TEST(Render, PictureIsOpaqueArgb) {
    Framing f;
    f.include(kY);
    Picture p;
    std::string why;
    ASSERT_TRUE(drawPicture(Drawing(kY, f, View{}, {33, 21}), &p, &why)) << why;
    EXPECT_EQ(p.width, 33);
    EXPECT_EQ(p.height, 21);
    EXPECT_GE(p.stride, 4 * 33);
    EXPECT_EQ(p.data.size(), static_cast<std::size_t>(p.stride) * 21);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) ASSERT_EQ(p.pixel(x, y) >> 24, 0xffu) << x << "," << y;
    // and the PNG holds the same colours
    const Image im = render(kY, f, {33, 21});
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            ASSERT_EQ(im.pixels[y * 33 + x] & 0xffffff, p.pixel(x, y) & 0xffffff);
}

// The core's list after `executions` frames, add-level true in the first
// `levels` of them, as the host would publish it.
Snapshot grownTree(FrameInputs in, int levels, int executions) {
    auto node = std::make_unique<tarvelinPlugIn>();
    node->resetTree();
    for (int k = 0; k < executions; ++k) {
        in.addLevel = k < levels;
        testsupport::stepCore(*node, in);
    }
    Snapshot s;
    for (const Entry& e : node->outputVertices) s.push_back({e.x, e.y, e.z, 1.0f});
    return s;
}

// Strips drawn on many threads give the one-thread picture byte for byte:
// antialiased edges and round caps that cross a strip border, segments that
// leave the picture, strips of one or two rows, strips of uneven heights, and
// a tree still growing whose strips, drawn without a row to spare, differ in
// rows where strips meet.
TEST(Render, StripsOnThreadsGiveTheOneThreadPicture) {
    struct Case {
        const char* name;
        FrameInputs in;
        int levels, executions;
        ImageSize size;
        View view;
        bool zoomed;  // framed on part of the tree, so branches leave the picture
    };
    const Case cases[] = {
        {"full tree", {true, false, 0.5, 1.0, 3}, 9, 9, {331, 257}, {}, false},
        {"growing, thick trunk", {true, false, 0.9, 3.0, 2}, 6, 6, {200, 301}, {-60, 45}, false},
        {"zoomed past the edges", {true, false, 1.2, 1.0, 3}, 8, 8, {256, 256}, {}, true},
        {"strips of a row or two", {true, false, 0.5, 1.0, 3}, 7, 7, {600, 40}, {}, false},
        {"growing on after the last level",
         {true, false, 0.5, 3.0, 3},
         7,
         13,
         {256, 256},
         {},
         false},
    };
    ThreadPool one(1), two(2), three(3), many(8);
    for (const Case& c : cases) {
        const Snapshot s = grownTree(c.in, c.levels, c.executions);
        ASSERT_FALSE(s.empty()) << c.name;
        Framing f;
        f.include(c.zoomed ? Snapshot(s.begin(), s.begin() + s.size() / 8) : s, c.view);
        const Drawing d(s, f, c.view, c.size);
        std::string why;
        Picture alone;
        ASSERT_TRUE(drawPicture(d, &alone, &why)) << c.name << ": " << why;
        // the fixture shows the fault: ink lies on rows where strips meet
        const int borderRow = c.size.height / 2;
        int inked = 0;
        for (int x = 0; x < c.size.width; ++x)
            inked += alone.pixel(x, borderRow) != alone.pixel(0, 0);
        EXPECT_GT(inked, 0) << c.name;
        for (ThreadPool* pool : {&one, &two, &three, &many}) {
            Picture strips;
            ASSERT_TRUE(drawPicture(d, &strips, &why, pool)) << c.name << ": " << why;
            ASSERT_EQ(strips.data.size(), alone.data.size());
            EXPECT_EQ(std::memcmp(strips.data.data(), alone.data.data(), alone.data.size()), 0)
                << c.name << " on " << pool->size() << " threads";
        }
    }
}

TEST(Render, AFailedWriteGivesTheWritesReason) {
    testsupport::TempFolder dir;
    const std::string full = dir / "full";
    if (mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
        GTEST_SKIP() << "device nodes cannot be made here: " << std::strerror(errno);
    Framing f;
    f.include(kY);
    const Drawing d(kY, f, View{}, {64, 64});
    Picture p;
    std::string why;
    ASSERT_TRUE(drawPicture(d, &p, &why)) << why;
    for (bool svg : {false, true}) {
        std::FILE* out = std::fopen(full.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::setvbuf(out, nullptr, _IONBF, 0);  // every write of Cairo's reaches the device
        why.clear();
        EXPECT_FALSE(svg ? writeSvg(out, d, &why) : writePng(out, p, &why));
        std::fclose(out);
        EXPECT_EQ(why, "No space left on device") << (svg ? "SVG" : "PNG") << ": not Cairo's words";
    }
}

TEST(Render, ParseSize) {
    const std::pair<const char*, ImageSize> good[] = {
        {"512", {512, 512}}, {"800x600", {800, 600}}, {"1x16384", {1, 16384}}};
    for (const auto& [text, want] : good) {
        ImageSize got;
        std::string why;
        ASSERT_TRUE(parseSize(text, &got, &why)) << text;
        EXPECT_EQ(got.width, want.width) << text;
        EXPECT_EQ(got.height, want.height) << text;
    }
    for (const char* text :
         {"", "0", "-5", "+5", "800x", "x600", "800X600", "16385", "8x8x8", "1.5"}) {
        ImageSize got;
        std::string why;
        EXPECT_FALSE(parseSize(text, &got, &why)) << text;
    }
}

}  // namespace
}  // namespace tarvelin::program
