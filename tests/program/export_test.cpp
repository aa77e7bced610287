// CSV and OBJ exports.
#include "export/CsvObj.h"
#include "export/Trace.h"
#include "support/Bits.h"

#include <gtest/gtest.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

namespace tarvelin::program {
namespace {

using testsupport::bitsOf;
using testsupport::fromBits;

std::string toText(bool (*write)(std::FILE*, const Snapshot&), const Snapshot& s) {
    char* data = nullptr;
    std::size_t size = 0;
    std::FILE* f = open_memstream(&data, &size);
    EXPECT_TRUE(write(f, s));
    std::fclose(f);
    std::string text(data, size);
    std::free(data);
    return text;
}

// Finite floats from a sweep of bit patterns across both signs, every
// exponent and the subnormals, three to an entry (w 1), so that a text form
// is tried on ordinary values and not only friendly ones: eight significant
// digits lose about 1.5 % of these, 0x1.47ce3p-7 among them.
Snapshot sweptEntries() {
    std::vector<float> v = {0x1.47ce3p-7f};
    for (uint64_t b = 0; b < (1ull << 32); b += 214631) {
        const float f = fromBits(static_cast<uint32_t>(b));
        if (std::isfinite(f)) v.push_back(f);
    }
    Snapshot s;
    for (std::size_t k = 0; k + 2 < v.size(); k += 3) s.push_back({v[k], v[k + 1], v[k + 2], 1.0f});
    return s;
}

TEST(Csv, RoundTripsToTheExactFloats) {
    // values whose shortest text is easy to get wrong: tiny, huge, subnormal,
    // one ulp off round numbers, signed zero, the generator's own; then the sweep
    Snapshot s = {
        {0.1f, -0.353553390f, 1.0f, 1.0f},
        {std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::max(),
         std::numeric_limits<float>::min(), 1.0f},
        {std::nextafter(1.0f, 0.0f), std::nextafter(1.0f, 2.0f), -0.0f, 1.0f},
        {fromBits(0x3eb504f3u), -1.5e-8f, 16777216.0f, 1.0f},
        {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), 3e-39f,
         1.0f},
    };
    for (const Entry& e : sweptEntries()) s.push_back(e);
    const std::string text = toText(writeCsv, s);
    EXPECT_EQ(text.substr(0, 8), "x,y,z,w\n");
    EXPECT_NE(text.find("\n0.1,"), std::string::npos) << "shortest form, not 0.100000001";
    Snapshot back;
    std::string why;
    ASSERT_TRUE(readCsv(text, &back, &why)) << why;
    ASSERT_EQ(back.size(), s.size());
    for (std::size_t k = 0; k < s.size(); ++k) {
        const float a[4] = {s[k].x, s[k].y, s[k].z, s[k].w};
        const float b[4] = {back[k].x, back[k].y, back[k].z, back[k].w};
        for (int c = 0; c < 4; ++c) EXPECT_EQ(bitsOf(a[c]), bitsOf(b[c])) << k << "," << c;
    }
}

TEST(Csv, EmptySnapshotIsTheHeaderAlone) {
    EXPECT_EQ(toText(writeCsv, {}), "x,y,z,w\n");
    Snapshot back = {{1, 1, 1, 1}};
    std::string why;
    ASSERT_TRUE(readCsv("x,y,z,w\n", &back, &why));
    EXPECT_TRUE(back.empty());
    EXPECT_FALSE(readCsv("x,y,z\n1,2,3\n", &back, &why));
    EXPECT_FALSE(readCsv("x,y,z,w\n1,2,3\n", &back, &why));
    EXPECT_EQ(why, "line 2: not four numbers");
}

TEST(Obj, SharedPointsBecomeOneVertexAndSegmentsLines) {
    // two segments from the root: (1,0,0)-(0,0,0) and (0,1,0)-(0,0,0); the
    // root appears twice in the list (once as -0) but once in the file
    const Snapshot s = {{1, 0, 0, 1}, {0, 0, 0, 1}, {0, 1, 0, 1}, {-0.0f, 0, 0, 1}};
    const std::string text = toText(writeObj, s);
    EXPECT_EQ(text,
              "# tarvelin tree: 2 segments\n"
              "o tree\n"
              "v 1 0 0\n"
              "v 0 0 0\n"
              "v 0 1 0\n"
              "l 1 2\n"
              "l 3 2\n");
}

TEST(Obj, PointsReadBackToTheExactFloats) {
    // each swept entry a segment to the root; every l element's first vertex
    // must read back to its child end, bit for bit
    Snapshot s;
    for (const Entry& e : sweptEntries()) {
        s.push_back(e);
        s.push_back({0, 0, 0, 1});
    }
    const std::string text = toText(writeObj, s);
    std::vector<std::array<float, 3>> points;
    std::size_t segment = 0;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const char* p = line.data() + 2;
        const char* end = line.data() + line.size();
        if (line.rfind("v ", 0) == 0) {
            std::array<float, 3> v{};
            for (float& c : v) {
                const auto r = std::from_chars(p, end, c);
                ASSERT_EQ(r.ec, std::errc()) << line;
                p = r.ptr + (r.ptr < end ? 1 : 0);
            }
            points.push_back(v);
        } else if (line.rfind("l ", 0) == 0) {
            std::size_t child = 0;
            ASSERT_EQ(std::from_chars(p, end, child).ec, std::errc()) << line;
            ASSERT_GE(child, 1u);
            ASSERT_LE(child, points.size());
            ASSERT_LT(2 * segment, s.size());
            const Entry& want = s[2 * segment];
            const std::array<float, 3>& got = points[child - 1];
            EXPECT_EQ(bitsOf(got[0]), bitsOf(want.x)) << line;
            EXPECT_EQ(bitsOf(got[1]), bitsOf(want.y)) << line;
            EXPECT_EQ(bitsOf(got[2]), bitsOf(want.z)) << line;
            ++segment;
        }
    }
    EXPECT_EQ(segment, s.size() / 2);
}

TEST(Obj, SegmentsWithNonFiniteEndsAreLeftOut) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Snapshot s = {{nan, 0, 0, 1}, {0, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 0, 1},
                        {0, inf, 0, 1}, {0, 1, 0, 1}, {5, 5, 5, 1}};
    EXPECT_EQ(toText(writeObj, s),
              "# tarvelin tree: 1 segments (2 with non-finite ends left out)\n"
              "o tree\n"
              "v 0 1 0\n"
              "v 0 0 0\n"
              "l 1 2\n");
}

}  // namespace
}  // namespace tarvelin::program
