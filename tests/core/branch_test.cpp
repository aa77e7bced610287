// The branch generator: slot and pair order, counts, geometry, and the guard
// that keeps both stores within their capacity.
#include "Fixture.h"

#include <cmath>
#include <vector>

namespace tarvelin::test {
namespace {

// A node prepared as the frame step prepares a generation, with every growth
// factor 1, then one call of branch for the root.
void generate(tarvelinPlugIn& node, int32_t divisions, int32_t levelLimit, float tilt = 30.0f) {
    node.numDiv = divisions;
    node.currLevels = levelLimit;
    node.prevLevels = levelLimit;
    node.curlx = tilt;
    for (float& g : node.growth) g = 1.0f;
    node.currPos = 0;
    node.currIndex = 0;
    node.pos[0] = Vertex(0.0f, 0.0f, 0.0f, 1.0f);
    node.currPos = 1;
    node.branch(nullptr, 0.5f, 1, Transform(1.0f), 0);
}

std::vector<int32_t> pairsOf(const tarvelinPlugIn& node) {
    return std::vector<int32_t>(node.i.data(), node.i.data() + node.currIndex);
}

TEST(Branch, PairOrderForSmallTrees) {
    struct Case {
        int32_t n, limit;
        std::vector<int32_t> pairs;
    };
    const Case cases[] = {
        {3, 1, {}},
        {3, 0, {}},
        {3, 2, {1, 0, 2, 0, 3, 0}},
        {2, 3, {1, 0, 2, 1, 3, 1, 4, 0, 5, 4, 6, 4}},
        {1, 4, {1, 0, 2, 1, 3, 2}},
        {0, 13, {}},
        {-2, 13, {}},
    };
    for (const Case& c : cases) {
        auto node = makeNode();
        generate(*node, c.n, c.limit);
        EXPECT_EQ(pairsOf(*node), c.pairs) << "n " << c.n << " limit " << c.limit;
        EXPECT_EQ(node->currPos, 1 + static_cast<int32_t>(c.pairs.size()) / 2);
    }
}

// Counts and pre-order slots over every size the clamps allow.
TEST(Branch, CountsAndSlotsForEveryDepth) {
    auto node = makeNode();
    for (int32_t n = 1; n <= 3; ++n) {
        for (int32_t limit = 1; limit <= 13; ++limit) {
            generate(*node, n, limit);
            int64_t vertices = 0, perLevel = 1;
            for (int32_t v = 1; v < limit; ++v) vertices += (perLevel *= n);
            ASSERT_EQ(node->currPos, 1 + vertices) << n << "/" << limit;
            ASSERT_EQ(node->currIndex, 2 * vertices) << n << "/" << limit;
            // child k+1 first, parent emitted before its child
            for (int32_t k = 0; k < node->currIndex / 2; ++k) {
                ASSERT_EQ(node->i[2 * k], k + 1);
                ASSERT_LT(node->i[2 * k + 1], node->i[2 * k]);
            }
            // the d-th child of the vertex in slot p (child of level v) is in
            // slot p + 1 + d * S(v), S(v) = 1 + n + ... + n^(limit-1-v)
            if (n == 3 && limit == 6) {
                std::vector<int32_t> levelOf(node->currPos, 0);
                std::vector<int32_t> children(node->currPos, 0);
                for (int32_t k = 0; k < node->currIndex / 2; ++k) {
                    const int32_t child = node->i[2 * k], parent = node->i[2 * k + 1];
                    const int32_t v = levelOf[child] = levelOf[parent] + 1;
                    int32_t s = 0, p = 1;
                    for (int32_t e = 0; e <= limit - 1 - v; ++e, p *= n) s += p;
                    EXPECT_EQ(child, parent + 1 + children[parent] * s);
                    ++children[parent];
                }
            }
        }
    }
    EXPECT_EQ(node->currPos, (1594323 - 1) / 2);  // (3^13 - 1) / 2
    EXPECT_EQ(node->currIndex, 1594323 - 3);      // 3^13 - 3
}

TEST(Branch, FirstLevelChildrenAtThirtyDegrees) {
    auto node = makeNode();
    generate(*node, 3, 2, 30.0f);
    const float l = 0.5f * 0.70710677f;
    const float r3 = std::sqrt(3.0f);
    const float expected[3][3] = {{-l / 2, l * r3 / 2, 0.0f},
                                  {l / 4, l * r3 / 2, l * r3 / 4},
                                  {l / 4, l * r3 / 2, -l * r3 / 4}};
    for (int d = 0; d < 3; ++d) {
        const Vertex& v = node->pos[1 + d];
        EXPECT_NEAR(v.x, expected[d][0], 1e-6) << d;
        EXPECT_NEAR(v.y, expected[d][1], 1e-6) << d;
        EXPECT_NEAR(v.z, expected[d][2], 1e-6) << d;
        EXPECT_EQ(v.w, 1.0f);
    }
}

TEST(Branch, GeometryOfDegenerateTrees) {
    auto node = makeNode();
    // tilt 0: every vertex on +Y, all n^v of a level at the same height
    generate(*node, 3, 5, 0.0f);
    for (int32_t s = 1; s < node->currPos; ++s) {
        EXPECT_NEAR(node->pos[s].x, 0.0f, 1e-6);
        EXPECT_NEAR(node->pos[s].z, 0.0f, 1e-6);
    }
    // one division: a chain in z = 0, level k turned k × tilt towards -X
    generate(*node, 1, 6, 20.0f);
    float len = 0.5f;
    for (int32_t k = 1; k < node->currPos; ++k) {
        len *= 0.70710677f;
        const Vertex d = node->pos[k] - node->pos[k - 1];
        const double a = k * 20.0 * 3.14159265358979323846 / 180.0;  // (M_PI is POSIX, not C++)
        EXPECT_NEAR(d.x, -len * std::sin(a), 1e-6) << k;
        EXPECT_NEAR(d.y, len * std::cos(a), 1e-6) << k;
        EXPECT_NEAR(d.z, 0.0f, 1e-6) << k;
    }
    // two divisions: the whole tree in z = 0, within rounding
    generate(*node, 2, 13, 40.0f);
    for (int32_t s = 0; s < node->currPos; ++s) ASSERT_NEAR(node->pos[s].z, 0.0f, 1e-6) << s;
    // growth 0 at a level: its vertices coincide with their parents and still descend
    generate(*node, 2, 4, 40.0f);
    node->growth[2] = 0.0f;
    node->currPos = 1;
    node->currIndex = 0;
    node->branch(nullptr, 0.5f, 1, Transform(1.0f), 0);
    ASSERT_EQ(node->currPos, 15);
    std::vector<int32_t> levelOf(15, 0);
    int32_t coincide = 0;
    for (int32_t k = 0; k < node->currIndex / 2; ++k) {
        const int32_t child = node->i[2 * k], parent = node->i[2 * k + 1];
        levelOf[child] = levelOf[parent] + 1;
        const bool same = node->pos[child] == node->pos[parent];
        EXPECT_EQ(same, levelOf[child] == 2) << "slot " << child;
        coincide += same;
    }
    EXPECT_EQ(coincide, 4);
}

TEST(Branch, ShrinkingLevelStaysInTheTree) {
    auto node = makeNode();
    generate(*node, 2, 3);
    node->currLevels = 2;  // level 2 removed, still shrinking
    node->growth[2] = 0.5f;
    node->currPos = 1;
    node->currIndex = 0;
    node->branch(nullptr, 0.5f, 1, Transform(1.0f), 0);
    EXPECT_EQ(node->currPos, 7);
    const Vertex seg = node->pos[2] - node->pos[1];
    EXPECT_NEAR(glm::length(glm::tvec3<float>(seg)), 0.25f * 0.5f, 1e-6);
}

// More divisions than the frame step allows fill pos: at the first level with
// siblings still to come, at the second, or deep down. The guard keeps both
// stores within capacity (the sanitizer build checks every access) and the
// counters consistent, and the next ordinary frame gives what a fresh node
// gives.
TEST(Branch, CapacityGuardWhenPosFills) {
    struct Case {
        int32_t divisions, levelLimit;
    };
    const Case cases[] = {{1500000, 2}, {1225, 3}, {40, 6}};

    const Inputs ordinary{.aperture = 0.5, .delay = 0.9, .numDiv = 3};
    auto fresh = makeNode();
    growLevels(*fresh, 3, ordinary);
    ASSERT_EQ(fresh->outputVertices.size(), 24u);

    auto node = makeNode();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.divisions << " divisions, level limit " << c.levelLimit);
        generate(*node, c.divisions, c.levelLimit);
        EXPECT_EQ(static_cast<std::size_t>(node->currPos), tarvelinPlugIn::kPosCapacity);
        EXPECT_EQ(node->currIndex, 2 * (node->currPos - 1));
        EXPECT_LE(static_cast<std::size_t>(node->currIndex), tarvelinPlugIn::kIndexCapacity);
        for (int32_t k = 0; k < node->currIndex / 2; ++k) {
            ASSERT_EQ(node->i[2 * k], k + 1);
            ASSERT_LT(node->i[2 * k + 1], k + 1);
            if (c.levelLimit == 2) {
                ASSERT_EQ(node->i[2 * k + 1], 0) << "one level: every parent is the root";
            }
        }
        EXPECT_EQ(node->pos[tarvelinPlugIn::kPosCapacity - 1].w, 1.0f)
            << "the last slot is written whole";

        // an ordinary frame afterwards: a full, correct three-division tree
        node->resetTree();
        growLevels(*node, 3, ordinary);
        EXPECT_EQ(node->currPos, 13);
        ASSERT_EQ(node->outputVertices.size(), 24u);
        EXPECT_EQ(0, std::memcmp(node->outputVertices.data(), fresh->outputVertices.data(),
                                 24 * sizeof(Entry)));
    }
}

}  // namespace
}  // namespace tarvelin::test
