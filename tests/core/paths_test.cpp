// The fast generator against the literal one (glm call by glm call): the same
// values in the vertex store and the list, bit for bit with every NaN taken
// as one, and the same index store, on full trees with ordinary and extreme
// tilts and growth values.
#include "Fixture.h"

#include <cmath>
#include <iterator>
#include <limits>
#include <random>
#include <string>

namespace tarvelin::test {
namespace {

const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

struct PathCase {
    std::string name;
    double aperture;
    float growth;      // for levels 1..12; level 0 is left below 1 to force a step
    float deepGrowth;  // for levels 7..12
};
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

void regenerate(tarvelinPlugIn& node, tarvelinPlugIn::Path path, uint64_t divisions,
                const PathCase& c, int32_t limit) {
    node.path = path;
    node.currLevels = limit;
    node.prevLevels = limit;
    node.growth[0] = 0.5f;
    for (int v = 1; v < 13; ++v) node.growth[v] = v < 7 ? c.growth : c.deepGrowth;
    // an infinite delay steps growth[0] without moving any value
    frame(node, {.aperture = c.aperture,
                 .delay = std::numeric_limits<double>::infinity(),
                 .numDiv = divisions});
    ASSERT_TRUE(node.regenerated());
}

using testsupport::sameValues;

// An empty list may have no storage at all: memcmp takes no null pointer.
bool sameBits(const void* a, const void* b, std::size_t bytes) {
    return bytes == 0 || std::memcmp(a, b, bytes) == 0;
}

class Paths : public ::testing::TestWithParam<PathCase> {
protected:
    static void SetUpTestSuite() {
        fast_ = makeNode().release();
        literal_ = makeNode().release();
    }
    static void TearDownTestSuite() {
        delete fast_;
        delete literal_;
    }
    static tarvelinPlugIn* fast_;
    static tarvelinPlugIn* literal_;
};
tarvelinPlugIn* Paths::fast_ = nullptr;
tarvelinPlugIn* Paths::literal_ = nullptr;

TEST_P(Paths, SameValuesOnFullTrees) {
    const PathCase& c = GetParam();
    for (uint64_t n = 1; n <= 3; ++n) {
        for (int32_t limit : {2, 13}) {
            regenerate(*fast_, tarvelinPlugIn::Path::fast, n, c, limit);
            regenerate(*literal_, tarvelinPlugIn::Path::literal, n, c, limit);
            ASSERT_EQ(fast_->currPos, literal_->currPos) << n;
            ASSERT_EQ(fast_->currIndex, literal_->currIndex) << n;
            ASSERT_TRUE(sameValues(fast_->pos.data(), literal_->pos.data(),
                                   static_cast<std::size_t>(fast_->currPos)))
                << "vertices, divisions " << n << " limit " << limit;
            ASSERT_TRUE(sameBits(fast_->i.data(), literal_->i.data(),
                                 sizeof(int32_t) * static_cast<std::size_t>(fast_->currIndex)));
            ASSERT_EQ(fast_->outputVertices.size(), literal_->outputVertices.size());
            ASSERT_TRUE(sameValues(fast_->outputVertices.data(), literal_->outputVertices.data(),
                                   fast_->outputVertices.size()))
                << "list, divisions " << n << " limit " << limit;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Trees, Paths,
    ::testing::Values(
        PathCase{"ordinary", 0.5, 1.0f, 1.0f}, PathCase{"partlyGrown", 0.9, 0.37f, 0.999f},
        PathCase{"zeroTilt", 0.0, 1.0f, 1.0f}, PathCase{"negativeZeroTilt", -0.0, 1.0f, 1.0f},
        PathCase{"straightDown", 3.141592653589793, 1.0f, 1.0f},
        PathCase{"negativeTilt", -2.5, 1.0f, 0.5f}, PathCase{"hugeTilt", 1e30, 1.0f, 1.0f},
        PathCase{"infiniteTilt", std::numeric_limits<double>::infinity(), 1.0f, 1.0f},
        PathCase{"nanTilt", std::numeric_limits<double>::quiet_NaN(), 1.0f, 1.0f},
        PathCase{"zeroGrowth", 0.5, 0.0f, 0.0f}, PathCase{"negativeGrowth", 0.5, -5.0f, 3.0f},
        PathCase{"hugeGrowth", 0.5, 1e30f, 1e30f}, PathCase{"overflowingGrowth", 0.5, 3e38f, 3e38f},
        PathCase{"infiniteGrowth", 0.5, 1.0f, kInf}, PathCase{"nanGrowth", 0.5, kNaN, 1.0f},
        PathCase{"subnormalGrowth", 0.7, 1e-42f, 1e-40f},
        // the fast form leaves out products by exact zeros: zeros of both
        // signs, rotations with further zeros or ones, non-finite lengths
        PathCase{"negativeZeroGrowth", 0.5, -0.0f, -0.0f},
        PathCase{"rightAngleTilt", 1.5707963267948966, 1.0f, -0.0f},
        PathCase{"tinyTilt", 1e-30, 1.0f, 1.0f},
        PathCase{"infiniteGrowthEverywhere", 0.5, kInf, -kInf},
        PathCase{"nanGrowthDeep", 2.0, 1.0f, kNaN}),
    [](const auto& info) { return info.param.name; });

// Seeded random trees: a different growth value at every level and tilts
// drawn from ordinary values and the ones where zeros of either sign, ones
// and non-finite values appear in the rotations and lengths.
TEST(PathsRandom, SameValuesWithEveryLevelItsOwnGrowth) {
    const float specials[] = {0.0f, -0.0f, 1.0f, -1.0f, 1e-40f, -1e-40f, 1e30f, kInf, -kInf, kNaN};
    const double tilts[] = {0.0,
                            -0.0,
                            1.5707963267948966,
                            -1.5707963267948966,
                            3.141592653589793,
                            6.283185307179586,
                            1e-30,
                            1e30,
                            -1e30};
    std::mt19937 rng(20261222);
    std::uniform_real_distribution<float> ordinary(-2.0f, 2.0f);
    std::uniform_real_distribution<double> tiltAngle(-7.0, 7.0);
    auto fast = makeNode(), literal = makeNode();
    for (int k = 0; k < 300; ++k) {
        const uint64_t n = 1 + static_cast<uint64_t>(k % 3);
        const double aperture = k % 4 == 0 ? tilts[rng() % std::size(tilts)] : tiltAngle(rng);
        float growth[13];
        for (float& g : growth)
            g = rng() % 4 == 0 ? specials[rng() % std::size(specials)] : ordinary(rng);
        for (tarvelinPlugIn* node : {fast.get(), literal.get()}) {
            node->path =
                node == fast.get() ? tarvelinPlugIn::Path::fast : tarvelinPlugIn::Path::literal;
            node->currLevels = 7;
            node->prevLevels = 7;
            std::memcpy(node->growth, growth, sizeof growth);
            node->growth[0] = 0.5f;  // stepped without moving by the infinite delay
            frame(*node, {.aperture = aperture,
                          .delay = std::numeric_limits<double>::infinity(),
                          .numDiv = n});
            ASSERT_TRUE(node->regenerated());
        }
        ASSERT_EQ(fast->currPos, literal->currPos);
        ASSERT_TRUE(sameValues(fast->pos.data(), literal->pos.data(),
                               static_cast<std::size_t>(fast->currPos)))
            << "case " << k << ", aperture " << aperture << ", divisions " << n;
        ASSERT_EQ(fast->outputVertices.size(), literal->outputVertices.size());
        ASSERT_TRUE(sameValues(fast->outputVertices.data(), literal->outputVertices.data(),
                               fast->outputVertices.size()))
            << "case " << k;
    }
}

// Both paths through the frame step's own growth animation.
TEST(PathsAnimated, SameListsFrameByFrame) {
    auto fast = makeNode(), literal = makeNode();
    literal->path = tarvelinPlugIn::Path::literal;
    Inputs in{.aperture = 0.7, .delay = 3.0, .numDiv = 3};
    for (int k = 0; k < 40; ++k) {
        in.addLevel = k < 9;
        in.removeLevel = k >= 25 && k < 28;
        frame(*fast, in);
        frame(*literal, in);
        ASSERT_EQ(fast->regenerated(), literal->regenerated());
        ASSERT_EQ(fast->outputVertices.size(), literal->outputVertices.size()) << k;
        ASSERT_TRUE(sameValues(fast->outputVertices.data(), literal->outputVertices.data(),
                               fast->outputVertices.size()))
            << "frame " << k;
    }
}

}  // namespace
}  // namespace tarvelin::test
