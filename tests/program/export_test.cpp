// CSV and OBJ exports, and the whole-or-nothing writer.
#include "Export.h"
#include "Trace.h"
#include "support/Bits.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

namespace tarvelin::program {
namespace {

using testsupport::bitsOf;
using testsupport::fromBits;

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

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

// A fresh folder per test, removed with whatever is left in it.
class WriteWhole : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/tarvelin-export-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
    }
    void TearDown() override {
        for (const std::string& f : files()) unlink((dir + "/" + f).c_str());
        rmdir(dir.c_str());
    }
    std::vector<std::string> files() const {
        std::vector<std::string> out;
        DIR* d = opendir(dir.c_str());
        while (dirent* e = d ? readdir(d) : nullptr)
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
                out.push_back(e->d_name);
        if (d) closedir(d);
        return out;
    }
    std::string dir;
};

TEST(Csv, RoundTripsToTheExactFloats) {
    // values whose shortest text is easy to get wrong: tiny, huge, subnormal,
    // one ulp off round numbers, signed zero, the generator's own
    const Snapshot s = {
        {0.1f, -0.353553390f, 1.0f, 1.0f},
        {std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::max(),
         std::numeric_limits<float>::min(), 1.0f},
        {std::nextafter(1.0f, 0.0f), std::nextafter(1.0f, 2.0f), -0.0f, 1.0f},
        {fromBits(0x3eb504f3u), -1.5e-8f, 16777216.0f, 1.0f},
        {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), 3e-39f,
         1.0f},
    };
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

TEST_F(WriteWhole, ReplacesTheFileOnlyOnSuccess) {
    const std::string path = dir + "/out.txt";
    std::string why;
    ASSERT_TRUE(writeWhole(
        path, [](std::FILE* f) { return std::fputs("first\n", f) >= 0; }, &why));
    EXPECT_EQ(slurp(path), "first\n");

    // a body that fails halfway leaves the old file and no temporary behind
    EXPECT_FALSE(writeWhole(
        path,
        [](std::FILE* f) {
            std::fputs("half of the sec", f);
            return false;
        },
        &why));
    EXPECT_EQ(slurp(path), "first\n");
    EXPECT_EQ(files(), std::vector<std::string>{"out.txt"});
    EXPECT_EQ(why.rfind(path, 0), 0u) << why;
}

TEST_F(WriteWhole, FailsCleanlyWhereItCannotWrite) {
    std::string why;
    auto body = [](std::FILE* f) { return std::fputs("x", f) >= 0; };
    EXPECT_FALSE(writeWhole(dir + "/missing/out.txt", body, &why));
    EXPECT_NE(why.find("No such file or directory"), std::string::npos) << why;
    // a folder in the way: the rename fails and the temporary goes
    ASSERT_EQ(mkdir((dir + "/taken").c_str(), 0755), 0);
    EXPECT_FALSE(writeWhole(dir + "/taken", body, &why));
    EXPECT_EQ(files(), std::vector<std::string>{"taken"});
    rmdir((dir + "/taken").c_str());
}

}  // namespace
}  // namespace tarvelin::program
