// The frame step: input conversions, the regeneration rule and the vertex list.
#include "Fixture.h"

#include "tarvelin/core/Angles.h"

#include <cmath>
#include <limits>
#include <vector>

namespace tarvelin::test {
namespace {

// Fresh nodes are driven frame by frame with chosen inputs, and the tests then check the level
// counters, the regeneration flag and the vertex list. Order matters, because a frame starts from
// the levels, growth values and list left by the one before. These shared inputs tilt by pi/2, or
// 90 degrees. Their delay of 0.9 becomes 0.9 + 0.1 = 1.0, so a new level is fully grown in the
// very frame that adds it and the tree is settled one frame later.
const Inputs kExample{.aperture = 1.5707963267948966, .delay = 0.9, .numDiv = 2};

// Copies just the first currIndex elements, the part of the index store in use. They come in
// pairs, child vertex then parent vertex, one pair per segment.
std::vector<int32_t> indices(const tarvelinPlugIn& node) {
    return std::vector<int32_t>(node.i.data(), node.i.data() + node.currIndex);
}

TEST(Frame, InputConversions) {
    struct Case {
        double delayIn;
        float delay;
        double apertureIn;
        float curlx;
        float radians;  // the tilt as the rotations take it
    };
    const Case cases[] = {
        {0.9, 1.0f, 1.5707963267948966, 90.0f, 1.57079637f},
        {1.0, 1.1f, 0.0, 0.0f, 0.0f},
        {-0.1, 0.0f, -1.5707963267948966, -90.0f, -1.57079637f},
        {10.0, 10.1f, 3.141592653589793, 180.0f, 3.14159274f},
        // the sum in double, rounded once (summed in single: 0x3df5c290); the
        // tilt times pi/180 in single (a double product gives 0x1.581062p-6)
        {0.02, testsupport::fromBits(0x3df5c28fu), 0.021, 0x1.3405a8p+0f, 0x1.58106p-6f},
    };
    for (const Case& c : cases) {
        auto node = makeNode();
        frame(*node, {.aperture = c.apertureIn, .delay = c.delayIn, .numDiv = 3});
        // Bits are compared instead of values, so a result one rounding unit off fails, and so
        // would a zero of the wrong sign.
        EXPECT_EQ(bitsOf(node->delay), bitsOf(c.delay)) << c.delayIn;
        EXPECT_EQ(bitsOf(node->curlx), bitsOf(c.curlx)) << c.apertureIn;
        EXPECT_EQ(bitsOf(degreesToRadians(node->curlx)), bitsOf(c.radians)) << c.apertureIn;
    }
    // the aperture is rounded to single before it is scaled: scaling this
    // double directly would give 0x4294c63c, one unit lower
    EXPECT_EQ(bitsOf(tiltDegrees(1.2983012037151602)), 0x4294c63du);
}

TEST(Frame, DivisionsAreLimitedToThree) {
    // 0x100000001: 3, not the 1 of a cut to 32 bits
    const std::pair<uint64_t, int32_t> cases[] = {{0, 0},
                                                  {1, 1},
                                                  {2, 2},
                                                  {3, 3},
                                                  {4, 3},
                                                  {0x80000000ull, 3},
                                                  {0xffffffffffffffffull, 3},
                                                  {0x100000001ull, 3}};
    for (auto [in, out] : cases) {
        auto node = makeNode();
        frame(*node, {.aperture = 0.5, .delay = 0.9, .numDiv = in});
        EXPECT_EQ(node->numDiv, out) << in;
    }
    // any larger value grows the same tree as 3
    auto big = makeNode(), three = makeNode();
    // With n divisions and L levels the list holds 2 * (n + n^2 + ... + n^(L-1)) entries, as the
    // root level draws no segment. Here that is 2 * (3 + 9 + 27) = 78.
    growLevels(*big, 4, {.aperture = 0.5, .delay = 0.9, .numDiv = 0xffffffffffffffffull});
    growLevels(*three, 4, {.aperture = 0.5, .delay = 0.9, .numDiv = 3});
    ASSERT_EQ(big->outputVertices.size(), 78u);
    EXPECT_EQ(0, std::memcmp(big->outputVertices.data(), three->outputVertices.data(),
                             78 * sizeof(Entry)));
}

TEST(Frame, WorkedExampleThreeLevels) {
    auto node = makeNode();
    const struct {
        bool addLevel;
        int levels;
        bool regenerated;
        std::size_t entries;
    } rows[] = {{true, 1, true, 0}, {true, 2, true, 4}, {true, 3, true, 12}, {false, 3, false, 12}};
    // The rows are consecutive frames of one node, so their order is part of the test. The last
    // row adds nothing: all growth values already stand at 1.0, so no step happens and the 12
    // entries of the third frame stay.
    for (const auto& r : rows) {
        Inputs in = kExample;
        in.addLevel = r.addLevel;
        frame(*node, in);
        EXPECT_EQ(node->currLevels, r.levels);
        EXPECT_EQ(node->regenerated(), r.regenerated);
        EXPECT_EQ(node->outputVertices.size(), r.entries);
        if (r.levels == 2) {
            EXPECT_EQ(indices(*node), (std::vector<int32_t>{1, 0, 2, 0}));
            // entries 0, 1, 6 and 7 of the three-level list below
            const float a = 0.353553f;
            const float two[4][2] = {{-a, 0}, {0, 0}, {a, 0}, {0, 0}};
            for (int k = 0; k < 4; ++k) {
                EXPECT_NEAR(node->outputVertices[k].x, two[k][0], 5e-7) << k;
                EXPECT_NEAR(node->outputVertices[k].y, two[k][1], 5e-7) << k;
            }
        }
        // A single level is the root vertex alone. The frame still counts as regenerated although
        // it yields no segment.
        if (r.levels == 1) {
            EXPECT_EQ(node->currPos, 1);
            EXPECT_EQ(node->currIndex, 0);
        }
    }
    EXPECT_EQ(node->currPos, 7);
    EXPECT_EQ(node->currIndex, 12);
    // Depth-first numbering: vertex 1 and its children 2 and 3 are finished before the root's
    // second child gets number 4. That makes 7 vertices and 6 segments.
    EXPECT_EQ(indices(*node), (std::vector<int32_t>{1, 0, 2, 1, 3, 1, 4, 0, 5, 4, 6, 4}));

    const float a = 0.353553f, b = 0.25f;
    const float expected[12][3] = {{-a, 0, 0}, {0, 0, 0},  {-a, -b, 0}, {-a, 0, 0},
                                   {-a, b, 0}, {-a, 0, 0}, {a, 0, 0},   {0, 0, 0},
                                   {a, -b, 0}, {a, 0, 0},  {a, b, 0},   {a, 0, 0}};
    for (int k = 0; k < 12; ++k) {
        const Entry& e = node->outputVertices[k];
        EXPECT_NEAR(e.x, expected[k][0], 5e-7) << "entry " << k;
        EXPECT_NEAR(e.y, expected[k][1], 5e-7) << "entry " << k;
        EXPECT_NEAR(e.z, expected[k][2], 5e-7) << "entry " << k;
        EXPECT_EQ(e.w, 1.0f) << "entry " << k;
        // Entries are exact copies of the vertices their indices name, so both ends of
        // neighbouring segments meet without a gap.
        const Vertex& v = node->pos[node->i[k]];
        EXPECT_EQ(bitsOf(e.x), bitsOf(v.x));
        EXPECT_EQ(bitsOf(e.y), bitsOf(v.y));
        EXPECT_EQ(bitsOf(e.z), bitsOf(v.z));
    }
    // the remainder of the single-precision cosine of 90 degrees
    EXPECT_NE(node->outputVertices[0].y, 0.0f);
    // The tiny remainder has to survive: snapping it to zero would change the bits of the output.
    EXPECT_LT(std::fabs(node->outputVertices[0].y), 1e-7f);
}

TEST(Frame, NoLevelsOrNoDivisionsGiveAnEmptyList) {
    auto node = makeNode();
    // Without a level there is nothing to grow, so the frames pass without regenerating.
    for (int k = 0; k < 3; ++k) {
        frame(*node, kExample);
        EXPECT_FALSE(node->regenerated());
        EXPECT_TRUE(node->outputVertices.empty());
    }
    Inputs none = kExample;
    none.numDiv = 0;
    // Zero divisions differ from zero levels: the growth steps do trigger a regeneration, but it
    // stores only the root. An empty list therefore does not tell whether a frame regenerated.
    growLevels(*node, 5, none);
    EXPECT_TRUE(node->regenerated());
    EXPECT_EQ(node->currPos, 1);
    EXPECT_TRUE(node->outputVertices.empty());
}

// A settled tree is not regenerated; aperture or divisions changed alone do
// nothing until the next level step.
TEST(Frame, SettledTreeIsNotRegenerated) {
    auto node = makeNode();
    growLevels(*node, 4, kExample);
    frame(*node, kExample);
    // A copy is needed, since the list's storage is reused and a pointer into it would compare the
    // list with itself.
    const std::vector<Entry> before(node->outputVertices.begin(), node->outputVertices.end());
    const int32_t pos = node->currPos, idx = node->currIndex;

    Inputs changed = kExample;
    changed.aperture = 0.3;
    changed.numDiv = 3;
    for (int k = 0; k < 3; ++k) {
        frame(*node, changed);
        EXPECT_FALSE(node->regenerated());
        EXPECT_EQ(node->currPos, pos);
        EXPECT_EQ(node->currIndex, idx);
        ASSERT_EQ(node->outputVertices.size(), before.size());
        EXPECT_EQ(0, std::memcmp(node->outputVertices.data(), before.data(),
                                 before.size() * sizeof(Entry)));
    }
    changed.addLevel = true;  // the next level step applies both
    frame(*node, changed);
    EXPECT_TRUE(node->regenerated());
    // The fifth level brings the new division count to the whole tree, not just to the added
    // level: 2 * (3 + 9 + 27 + 81) = 240 entries.
    EXPECT_EQ(node->outputVertices.size(), 2u * (3 + 9 + 27 + 81));
}

TEST(Frame, DelayAboveTwoRegeneratesEveryFrameWithTheSameContent) {
    auto node = makeNode();
    Inputs in = kExample;
    in.delay = 2.0;
    growLevels(*node, 3, in);
    // At delay 2.1 growth stops at 1 - 2^-24. The remaining step, 2^-24 / 2.1, is less than half
    // the spacing of singles there and rounds away. The value stays below 1.0, so it is stepped
    // again every frame and the list is rebuilt with equal content.
    for (int k = 0; k < 40; ++k) frame(*node, in);
    const std::vector<Entry> settled(node->outputVertices.begin(), node->outputVertices.end());
    frame(*node, in);
    EXPECT_TRUE(node->regenerated());
    EXPECT_EQ(0, std::memcmp(node->outputVertices.data(), settled.data(),
                             settled.size() * sizeof(Entry)));
}

TEST(Frame, LastLevelRemoved) {
    auto node = makeNode();
    Inputs in = kExample;
    in.delay = 4.9;
    growLevels(*node, 3, in);
    for (int k = 0; k < 120; ++k) frame(*node, in);  // settled, just below 1
    // Taken by value, because the removals below rewrite entry 0.
    const Entry firstChild = node->outputVertices[0];

    in.removeLevel = true;
    frame(*node, in);
    EXPECT_EQ(node->outputVertices.size(), 12u) << "level 2 still shrinking";
    // A second removal during the shrink drops level 2 at once and starts shrinking level 1, which
    // leaves 2 * 2 = 4 entries.
    frame(*node, in);
    ASSERT_EQ(node->outputVertices.size(), 4u);
    // first-level segments shortened by one shrink step of delay 5
    const Entry shrunk = node->outputVertices[0];
    // The parent end is the root at the origin, so the distance of the child end from it is the
    // segment length, which scales with the level's growth. One shrink step at delay 5 leaves 4/5
    // of it.
    EXPECT_NEAR(std::hypot(shrunk.x, shrunk.y, shrunk.z),
                std::hypot(firstChild.x, firstChild.y, firstChild.z) * (1.0 - 1.0 / 5.0), 1e-6);
    const std::vector<Entry> kept(node->outputVertices.begin(), node->outputVertices.end());
    // The first pass takes the level count to 0, where nothing regenerates. The list is not
    // cleared but keeps the last tree drawn, and further removals at 0 change nothing.
    for (int k = 0; k < 5; ++k) {
        frame(*node, in);
        EXPECT_EQ(node->currLevels, 0);
        EXPECT_FALSE(node->regenerated());
        ASSERT_EQ(node->outputVertices.size(), 4u);
        EXPECT_EQ(0, std::memcmp(node->outputVertices.data(), kept.data(), 4 * sizeof(Entry)));
    }
}

TEST(Frame, LevelDroppedWithoutRegeneration) {
    auto node = makeNode();
    growLevels(*node, 3, kExample);
    frame(*node, kExample);
    Inputs rm = kExample;
    rm.removeLevel = true;
    // At delay 1.0 a single shrink step takes growth from 1 to 0. The leaving level is still drawn
    // in this frame, with segments of zero length.
    frame(*node, rm);
    EXPECT_TRUE(node->regenerated());
    ASSERT_EQ(node->outputVertices.size(), 12u);
    for (int k : {2, 4, 8, 10})  // second-level child ends on their parents
        EXPECT_EQ(
            0, std::memcmp(&node->outputVertices[k], &node->outputVertices[k + 1], sizeof(Entry)));
    const std::vector<Entry> kept(node->outputVertices.begin(), node->outputVertices.end());
    // The shrink completes in the first of these frames by levelling the counters without a growth
    // step. Nothing regenerates, so all 12 entries remain, though two levels alone would give 4.
    for (int k = 0; k < 3; ++k) {
        frame(*node, kExample);
        EXPECT_FALSE(node->regenerated());
        EXPECT_EQ(node->outputVertices.size(), 12u);
        EXPECT_EQ(0, std::memcmp(node->outputVertices.data(), kept.data(), 12 * sizeof(Entry)));
    }
    EXPECT_EQ(node->prevLevels, node->currLevels);
}

TEST(Frame, BothInputsTrueOnlyAdds) {
    auto node = makeNode();
    Inputs both = kExample;
    both.addLevel = both.removeLevel = true;
    for (int k = 1; k <= 16; ++k) {
        frame(*node, both);
        // Adding stops at 13 levels, and the remove input stays without effect even there.
        EXPECT_EQ(node->currLevels, std::min(k, 13));
    }
}

TEST(Frame, CoreListStorageIsReservedOnce) {
    auto node = makeNode();
    const Entry* reserved = node->outputVertices.data();
    // Guards the pointer comparison below, which would prove nothing with null.
    ASSERT_NE(reserved, nullptr);
    // the largest tree, then smaller ones, on both paths: always the same storage
    for (auto path : {tarvelinPlugIn::Path::fast, tarvelinPlugIn::Path::literal}) {
        node->resetTree();
        node->path = path;
        growLevels(*node, 13, {.aperture = 0.5, .delay = 0.9, .numDiv = 3});
        // The largest list: 2 * (3 + 9 + ... + 3^12) = 3^13 - 3 = 1594320 entries.
        EXPECT_EQ(node->outputVertices.size(), 1594320u);
        frame(*node, {.removeLevel = true, .aperture = 0.5, .delay = 0.9, .numDiv = 3});
        // Two removals are needed for a smaller list: after the first the shrinking level is still
        // drawn at full count, and the second drops it, leaving 3^12 - 3 = 531438.
        frame(*node, {.removeLevel = true, .aperture = 0.5, .delay = 0.9, .numDiv = 3});
        EXPECT_LT(node->outputVertices.size(), 1594320u);
        // An unchanged address and capacity show that neither filling, shrinking nor resetting
        // moved the storage, so a pointer to it stays valid throughout.
        EXPECT_EQ(node->outputVertices.data(), reserved);
        EXPECT_EQ(node->outputVertices.capacity(), 1594320u);
    }
}

TEST(Frame, RestartEmptiesTheList) {
    auto node = makeNode();
    growLevels(*node, 4, kExample);
    ASSERT_TRUE(node->regenerated());
    ASSERT_FALSE(node->outputVertices.empty());
    // The reset itself clears both the list and the regeneration flag, with no frame in between.
    // The assertions before it make sure there was something to clear.
    node->resetTree();
    EXPECT_TRUE(node->outputVertices.empty());
    EXPECT_FALSE(node->regenerated());
    frame(*node, kExample);  // no level yet: nothing regenerates, the list stays empty
    EXPECT_TRUE(node->outputVertices.empty());
}

}  // namespace
}  // namespace tarvelin::test
