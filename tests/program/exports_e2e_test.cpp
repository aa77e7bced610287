// End to end: the GLB, the animations, the SVG and the view as the built
// program writes them, read back by the formats' own readers and held against
// the program's CSV and PNG outputs of the same run.
#include <tarvelin/tubes/Tubes.h>
#include "Decoders.h"
#include "GlbRead.h"
#include "ProgramRun.h"
#include "export/CsvObj.h"
#include "render/Render.h"

#include <gtest/gtest.h>

#include <tiny_gltf.h>

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace tarvelin::program {
namespace {

Snapshot csvOf(const std::string& path) {
    Snapshot s;
    std::string why;
    EXPECT_TRUE(readCsv(slurp(path), &s, &why)) << why;
    return s;
}

tinygltf::Model glbOf(const std::string& path) {
    tinygltf::Model m;
    tinygltf::TinyGLTF reader;
    std::string err, warn;
    EXPECT_TRUE(reader.LoadBinaryFromFile(&m, &err, &warn, path)) << err;
    EXPECT_EQ(warn, "");
    return m;
}

// The numbers of "wrote FILE (...)" in the program's report, in order.
std::vector<uint64_t> reported(const std::string& out, const std::string& file) {
    std::vector<uint64_t> numbers;
    const std::string head = "wrote " + file + " (";
    const std::size_t at = out.find(head);
    EXPECT_NE(at, std::string::npos) << out;
    if (at == std::string::npos) return numbers;
    const std::string line = out.substr(at + head.size(), out.find('\n', at) - at - head.size());
    for (std::size_t k = 0; k < line.size();) {
        if (!std::isdigit(static_cast<unsigned char>(line[k]))) {
            ++k;
            continue;
        }
        std::size_t used = 0;
        numbers.push_back(std::stoull(line.substr(k), &used));
        k += used;
    }
    return numbers;
}

// An SVG without the surface's id, which Cairo numbers in each process.
std::string withoutSurfaceId(std::string svg) {
    const std::size_t at = svg.find("<g id=\"surface");
    if (at != std::string::npos) svg.erase(at + 3, svg.find('>', at) - at - 3);
    return svg;
}

bool finite(const Entry& e) {
    return std::isfinite(e.x) && std::isfinite(e.y) && std::isfinite(e.z);
}

TEST_F(Program, GlbHoldsTheCsvsPointsBitForBitAndItsTubes) {
    struct Case {
        std::vector<std::string> args;
        std::size_t segments;  // in the last list
        int sides;             // 0: no tubes
    };
    const Case cases[] = {
        {{"grow", "--levels", "6", "--glb", "t.glb", "--csv", "t.csv"}, 363, 0},
        {{"grow", "--levels", "5", "--divisions", "2", "--glb", "t.glb", "--csv", "t.csv",
          "--tubes=5", "--radius", "0.08"},
         30,
         5},
        // the worked example ends on a NaN aperture: every segment left out
        {{"play", TIMELINES "/worked.tl", "--glb", "t.glb", "--csv", "t.csv", "--tubes"}, 6, 6},
    };
    for (const Case& c : cases) {
        const std::string at = c.args[0] + " " + c.args[2];
        const Ran r = run(c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        const Snapshot csv = csvOf(dir + "/t.csv");
        ASSERT_EQ(csv.size(), 2 * c.segments) << at;
        Snapshot kept;
        for (std::size_t k = 0; k < csv.size(); k += 2)
            if (finite(csv[k]) && finite(csv[k + 1])) kept.insert(kept.end(), {csv[k], csv[k + 1]});
        const std::size_t segments = kept.size() / 2, leftOut = c.segments - segments;
        std::vector<uint64_t> want = {segments};
        if (leftOut) want.push_back(leftOut);

        const tinygltf::Model m = glbOf(dir + "/t.glb");
        if (segments == 0) {
            EXPECT_TRUE(m.meshes.empty()) << at;
            if (c.sides) want.insert(want.end(), {0, 0, 0, leftOut});
            EXPECT_EQ(reported(r.out, "t.glb"), want) << r.out;
            continue;
        }
        expectBitEqual(linesOf(m), kept);
        expectBounds(m, primitiveNamed(m, "tree lines").attributes.at("POSITION"));
        ASSERT_EQ(m.meshes.size(), c.sides ? 2u : 1u) << at;
        if (c.sides == 0) {
            EXPECT_EQ(reported(r.out, "t.glb"), want) << r.out;
            continue;
        }
        const tinygltf::Primitive& tubes = primitiveNamed(m, "tree tubes");
        const tinygltf::Accessor& pos = m.accessors.at(tubes.attributes.at("POSITION"));
        const std::size_t triangles = m.accessors.at(tubes.indices).count / 3;
        EXPECT_EQ(pos.count, tubeVertices(segments, c.sides)) << at;
        EXPECT_EQ(triangles, tubeTriangles(segments, c.sides)) << at;
        want.insert(want.end(), {segments, triangles, pos.count});
        EXPECT_EQ(reported(r.out, "t.glb"), want) << r.out;
        // the tubes wrap the lines: their box is the lines' box and a radius more
        const tinygltf::Accessor& lines =
            m.accessors.at(primitiveNamed(m, "tree lines").attributes.at("POSITION"));
        for (int a = 0; a < 3; ++a) {
            EXPECT_GE(pos.minValues[a], lines.minValues[a] - 0.1) << at;
            EXPECT_LE(pos.maxValues[a], lines.maxValues[a] + 0.1) << at;
        }
    }
}

// The bark shows as the picture's wood: the GLB's linear factor, encoded
// as sRGB, against the colour the PNG draws most at the foot of the tree
// (its trunk and first branches, halfway in depth).
TEST_F(Program, BarkIsThePicturesWood) {
    const Ran r = run({"grow", "--levels", "5", "--png", "t.png", "--glb", "t.glb", "--tubes"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Png png = readPng(dir + "/t.png");
    const uint32_t background = png.pixels.front();
    int top = png.height, bottom = -1;
    for (int y = 0; y < png.height; ++y)
        for (int x = 0; x < png.width; ++x)
            if (png.pixels[y * png.width + x] != background) top = std::min(top, y), bottom = y;
    ASSERT_GT(bottom, top);
    std::map<uint32_t, int> foot;  // the lowest eighth of the tree
    for (int y = bottom - (bottom - top) / 8; y <= bottom; ++y)
        for (int x = 0; x < png.width; ++x)
            if (png.pixels[y * png.width + x] != background) ++foot[png.pixels[y * png.width + x]];
    const uint32_t wood =
        std::max_element(foot.begin(), foot.end(), [](const auto& a, const auto& b) {
            return a.second < b.second;
        })->first;

    const tinygltf::Model m = glbOf(dir + "/t.glb");
    ASSERT_EQ(m.materials.size(), 1u);
    const std::vector<double>& factor = m.materials[0].pbrMetallicRoughness.baseColorFactor;
    for (int c = 0; c < 3; ++c) {
        const double l = factor.at(c);
        const double srgb = l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
        const int drawn = wood >> (16 - 8 * c) & 0xff;
        // the trunk's two depth bands are 96,86,72 and 108,100,86; the bark
        // written as if it were sRGB showed as 161,138,108
        EXPECT_NEAR(255 * srgb, drawn, 8) << "channel " << c << " of " << std::hex << wood;
    }
}

TEST_F(Program, AnimationIsTheFramesWithRepeatsMerged) {
    struct Case {
        const char* file;
        const char* view;
        Decoded (*decode)(const std::string&);
        int fps, unitsPerSecond;  // of the decoder's frame ends
    };
    const Case cases[] = {{"a.webp", "35,20", decodeWebp, 20, 1000},
                          {"a.gif", "-60,45", decodeGif, 25, 100}};
    for (const Case& c : cases) {
        const std::string frames = std::string("frames-") + c.file;
        const Ran r = run({"grow", "--levels", "4", "--delay", "2", "--size", "96x72", "--view",
                           c.view, "--frames", frames, "--animation", c.file, "--fps",
                           std::to_string(c.fps), "--png", "last.png"});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<std::string> names = files(frames);
        ASSERT_GT(names.size(), 3u);
        // the PNG of every execution, and where a new picture starts
        std::vector<Png> pngs;
        std::vector<std::size_t> starts;
        for (const std::string& name : names) {
            pngs.push_back(readPng(dir + "/" + frames + "/" + name));
            if (pngs.size() == 1 || pngs.back().pixels != pngs[pngs.size() - 2].pixels)
                starts.push_back(pngs.size() - 1);
        }
        ASSERT_LT(starts.size(), pngs.size()) << "the fixture needs a settled tail";
        EXPECT_EQ(reported(r.out, c.file),
                  (std::vector<uint64_t>{starts.size(), pngs.size(), uint64_t(c.fps)}))
            << r.out;

        const Decoded d = c.decode(slurp(dir + "/" + c.file));
        EXPECT_EQ(d.width, 96) << c.file;
        EXPECT_EQ(d.height, 72) << c.file;
        ASSERT_EQ(d.frames.size(), starts.size()) << c.file;
        // frame k lasts until the execution of frame k + 1, the last until the run's end
        for (std::size_t k = 0; k < starts.size(); ++k) {
            const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : pngs.size();
            const int want = (end * c.unitsPerSecond * 2 + c.fps) / (2 * c.fps);
            EXPECT_EQ(d.ends[k], want) << c.file << ", frame " << k;
        }
        for (std::size_t k : {std::size_t{0}, starts.size() - 1}) {
            const std::vector<uint32_t>& want = pngs[starts[k]].pixels;
            const std::string at = c.file + std::string(", frame ") + std::to_string(k);
            if (c.unitsPerSecond == 1000)
                EXPECT_EQ(differing(d.frames[k], want), 0) << at << ": lossless";
            else
                expectFitted(d.frames[k], want, at);
        }
        // a growing tree's last list holds every earlier one, so the run's
        // framing is the last list's: the last frame is the PNG, in its view
        EXPECT_EQ(pngs.back().pixels, readPng(dir + "/last.png").pixels) << c.view;
    }
}

// The PNG and SVG of a run are the drawing of its last list (as the CSV
// holds it) in the asked view; another view draws another picture.
TEST_F(Program, ViewTurnsThePngAndTheSvg) {
    const ImageSize size{120, 90};
    std::vector<uint32_t> firstPixels;
    for (const auto& [text, view] :
         {std::pair{"35,20", View{}}, std::pair{"90,-30", View{90, -30}}}) {
        const Ran r = run({"grow", "--levels", "5", "--size", "120x90", "--view", text, "--png",
                           "p.png", "--svg", "p.svg", "--csv", "p.csv"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("wrote p.svg (120x90)"), std::string::npos) << r.out;
        const Snapshot last = csvOf(dir + "/p.csv");
        Framing f;
        f.include(last, view);
        const Drawing drawing(last, f, view, size);
        Picture want;
        std::string why;
        ASSERT_TRUE(drawPicture(drawing, &want, &why)) << why;
        const Png got = readPng(dir + "/p.png");
        ASSERT_EQ(got.width, 120);
        ASSERT_EQ(got.height, 90);
        long differ = 0;
        for (int y = 0; y < 90; ++y)
            for (int x = 0; x < 120; ++x)
                differ += got.pixels[y * 120 + x] != (want.pixel(x, y) & 0xffffff);
        EXPECT_EQ(differ, 0) << text;

        char* data = nullptr;
        std::size_t length = 0;
        std::FILE* out = open_memstream(&data, &length);
        ASSERT_TRUE(writeSvg(out, drawing, &why)) << why;
        std::fclose(out);
        std::string svg(data, length);
        std::free(data);
        EXPECT_NE(svg.find("<svg"), std::string::npos);
        EXPECT_TRUE(withoutSurfaceId(slurp(dir + "/p.svg")) == withoutSurfaceId(svg))
            << text << ": the SVG is not the drawing of the last list";

        if (firstPixels.empty())
            firstPixels = got.pixels;
        else
            EXPECT_NE(got.pixels, firstPixels) << "a side view is another picture";
    }
}

// The default tree's SVG as librsvg reads and draws it, against the PNG of
// the same run: libxml2 under librsvg refuses a line of megabytes, which a
// band of 800,000 segments in one path made.
TEST_F(Program, SvgOfTheLargestTreeOpensInRsvgAndDrawsThePng) {
    const Ran r = run({"grow", "--node", "core", "--svg", "t.svg", "--png", "t.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string svg = slurp(dir + "/t.svg");
    std::size_t longest = 0, paths = 0;
    for (std::size_t at = 0; at < svg.size();) {
        const std::size_t end = std::min(svg.find('\n', at), svg.size());
        longest = std::max(longest, end - at);
        paths += svg.compare(at, 5, "<path") == 0;
        at = end + 1;
    }
    EXPECT_LE(longest, 64u << 10) << "the longest line, a path's";
    EXPECT_GE(paths, 797160 / kSvgPathSegments) << "paths of at most " << kSvgPathSegments;

    const std::string drawn = dir + "/rsvg.png";
    const int status = std::system((quote(RSVG_CONVERT) + " " + quote(dir + "/t.svg") + " -o " +
                                    quote(drawn) + " 2>" + quote(dir + "/rsvg.err"))
                                       .c_str());
    ASSERT_EQ(status, 0) << slurp(dir + "/rsvg.err");
    const Png got = readPng(drawn), want = readPng(dir + "/t.png");
    ASSERT_EQ(got.width, 1024);
    ASSERT_EQ(got.height, 1024);
    ASSERT_EQ(got.pixels.size(), want.pixels.size());
    // antialiasing aside (paths of a band that overlap blend their edges
    // twice), every pixel is the PNG's, and nothing is missing or added
    double sum = 0;
    std::size_t far = 0;
    for (std::size_t k = 0; k < got.pixels.size(); ++k) {
        int worst = 0;
        for (int c = 0; c < 3; ++c) {
            const int e = std::abs(int(got.pixels[k] >> (8 * c) & 0xff) -
                                   int(want.pixels[k] >> (8 * c) & 0xff));
            sum += e;
            worst = std::max(worst, e);
        }
        far += worst > 48;
    }
    const double mean = sum / (3.0 * got.pixels.size());
    // measured: 0.77 and 22; the last path of each band left out gives 2.9
    // and 15,173, strokes 10 % too wide 1.2 and 1,511
    EXPECT_LT(mean, 1.0) << "mean difference per channel";
    EXPECT_LT(far, 256u) << "pixels far from the PNG's";
}

TEST_F(Program, ExportOptionsOutOfRangeExitTwoAndWriteNothing) {
    const std::vector<std::vector<std::string>> cases = {
        {"grow", "--animation", "a.png"},
        {"grow", "--animation", "a.webp", "--fps", "0"},
        {"grow", "--animation", "a.webp", "--fps", "51"},
        {"grow", "--animation", "a.webp", "--size", "16384x16"},
        {"grow", "--fps", "10"},
        {"grow", "--tubes"},
        {"grow", "--glb", "t.glb", "--tubes=2"},
        {"grow", "--glb", "t.glb", "--tubes=25"},
        {"grow", "--glb", "t.glb", "--radius", "0.1"},
        {"grow", "--glb", "t.glb", "--tubes", "--radius", "0"},
        {"grow", "--glb", "t.glb", "--tubes", "--radius", "1.01"},
        {"grow", "--glb", "-"},
        {"grow", "--view", "10"},
        {"grow", "--view", "0,90.5"},
        {"grow", "--view", "inf,0"},
        {"play", "-", "--svg", "s.svg", "--svg", "t.svg"},
    };
    for (const auto& args : cases) {
        const Ran r = run(args);
        std::string shown;
        for (const auto& a : args) shown += a + " ";
        EXPECT_EQ(r.status, 2) << shown;
        EXPECT_EQ(r.err.rfind("tarvelin: ", 0), 0u) << shown << ": " << r.err;
        EXPECT_TRUE(files().empty()) << shown;
    }
}

}  // namespace
}  // namespace tarvelin::program
