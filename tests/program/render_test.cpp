// Pictures: size, framing and that the tree is actually drawn.
#include "Render.h"

#include <gtest/gtest.h>

#include <cairo.h>
#include <unistd.h>

#include <cstdio>
#include <limits>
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

Image render(const Snapshot& s, const Framing& f, ImageSize size) {
    char* data = nullptr;
    std::size_t bytes = 0;
    std::FILE* out = open_memstream(&data, &bytes);
    std::string why;
    EXPECT_TRUE(writePng(out, s, f, size, &why)) << why;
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

TEST(Render, FitsTheFramingWithAMargin) {
    Framing f;
    f.include(kY);
    const Image im = render(kY, f, {200, 200});
    const uint32_t background = im.pixels.front();
    int top = im.height, bottom = -1;
    for (int y = 0; y < im.height; ++y)
        for (int x = 0; x < im.width; ++x)
            if ((im.pixels[y * im.width + x] & 0xffffff) != (background & 0xffffff)) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    // tallest extent fills the image less the 6% margin each side
    EXPECT_GE(top, 6);
    EXPECT_LE(top, 20);
    EXPECT_LE(bottom, 193);
    EXPECT_GE(bottom, 180);
}

TEST(Render, EmptyAndNonFiniteSnapshotsGiveAPlainPicture) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Snapshot bad = {{nan, 0, 0, 1}, {0, 0, 0, 1}, {inf, 1, 0, 1}, {0, 0, 0, 1}};
    Framing f;
    f.include(bad);  // only the finite points count
    EXPECT_FALSE(f.empty);
    for (const Snapshot& s : {Snapshot{}, bad}) {
        const Image im = render(s, s.empty() ? Framing{} : f, {50, 40});
        ASSERT_EQ(im.pixels.size(), 50u * 40u);
        EXPECT_EQ(im.inked(im.pixels.front()), 0);
    }
    // finite points whose view depth overflows to infinity still draw
    // (the sanitizer build checks the float-to-band conversion)
    const Snapshot far = {{0, 3e38f, 3.3e38f, 1}, {0, 0, 0, 1}};
    Framing ff;
    ff.include(far);
    const Image im = render(far, ff, {50, 40});
    EXPECT_EQ(im.pixels.size(), 50u * 40u);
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
