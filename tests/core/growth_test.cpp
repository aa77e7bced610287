// Level step and easing: the growth sequences, the shrink, the rules of the
// counters and the IEEE edge values of the delay.
#include "Fixture.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace tarvelin::test {
namespace {

constexpr float kUlp24 = 1.0f / 16777216.0f;  // 2^-24
const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Easing of one level in isolation: level 0 of a one-level tree.
struct OneLevel {
    std::unique_ptr<tarvelinPlugIn> node = makeNode();
    explicit OneLevel(double delayInput) {
        node->currLevels = 1;
        node->prevLevels = 0;
        setDelay(delayInput);
    }
    void setDelay(double delayInput) { node->delay = static_cast<float>(delayInput + 0.1); }
    float step() {
        node->updateGrowth();
        return node->growth[0];
    }
    // removes the level: it shrinks from where it stands
    void remove() {
        node->currLevels = 0;
        node->prevLevels = 1;
    }
    void readd() {
        node->currLevels = 1;
        node->prevLevels = 0;
    }
};

// A new level's first frames, exactly. Each step is computed in double and
// rounded once: a step in single precision lands on a neighbour where the
// two disagree (delay input 3, frame 2: 0.541103005 instead of 0.541103065).
TEST(Growth, FirstFramesExactly) {
    struct Case {
        double delayInput;
        float delay;
        std::vector<float> frames;  // from frame 1
    };
    const Case cases[] = {
        {1.0,
         1.1f,
         {0.909090877f, 0.991735518f, 0.999248683f, 0.999931693f, 0.999993801f, 0.999999464f,
          0.99999994f, 1.0f}},  // on 1.0 in the 8th frame
        {1.9, 2.0f, {0.5f, 0.75f, 0.875f}},
        {3.0, 3.1f, {0.322580665f, 0.541103065f, 0.689134359f}},
    };
    for (const Case& c : cases) {
        OneLevel l(c.delayInput);
        EXPECT_EQ(l.node->delay, c.delay);
        for (std::size_t k = 0; k < c.frames.size(); ++k) {
            EXPECT_EQ(bitsOf(l.step()), bitsOf(c.frames[k]))
                << "delay input " << c.delayInput << ", frame " << k + 1;
            EXPECT_TRUE(l.node->updateVertices);
        }
    }
}

// Frames until the value stops, and where it stops.
struct SettleCase {
    double delayInput;
    int frameReached;  // first frame showing the final value
    float finalValue;
    bool keepsStepping;  // stays below 1.0, so every frame steps it again
};
// test names show the case, not its bytes
void PrintTo(const SettleCase& c, std::ostream* os) { *os << "delay input " << c.delayInput; }

class GrowthSettles : public ::testing::TestWithParam<SettleCase> {};

TEST_P(GrowthSettles, StopsWhereRoundingEndsIt) {
    const SettleCase c = GetParam();
    OneLevel l(c.delayInput);
    std::vector<float> seen;
    for (int k = 0; k < 400; ++k) seen.push_back(l.step());
    ASSERT_EQ(seen[c.frameReached - 1], c.finalValue);
    if (c.frameReached > 1) {
        ASSERT_NE(seen[c.frameReached - 2], c.finalValue) << "reached earlier than expected";
    }
    EXPECT_EQ(seen.back(), c.finalValue);
    l.step();
    EXPECT_EQ(l.node->updateVertices, c.keepsStepping);
    if (c.keepsStepping) {
        // lowering the delay to 1 finishes it in the next frame
        l.setDelay(1.0);
        EXPECT_EQ(l.step(), 1.0f);
    }
}

INSTANTIATE_TEST_SUITE_P(
    DelayInputs, GrowthSettles,
    ::testing::Values(SettleCase{1.0, 8, 1.0f, false},
                      SettleCase{1.9, 25, 1.0f, false},  // last step an exact tie, to even
                      SettleCase{2.0, 26, 1.0f - kUlp24, true},
                      SettleCase{10.0, 143, 1.0f - 5 * kUlp24, true},
                      SettleCase{0.0, 1, 10.0f, false}, SettleCase{0.9, 1, 1.0f, false}),
    // named by the delay input (delay1_9), not by the case's bytes and padding
    [](const auto& info) {
        std::string name = "delay" + std::to_string(info.param.delayInput);
        name.erase(name.find_last_not_of('0') + 1);
        if (name.back() == '.') name.pop_back();
        for (char& ch : name)
            if (ch == '.') ch = '_';
        return name;
    });

// Shrink of a removed level from a start value.
struct ShrinkCase {
    const char* name;
    double growDelay;  // delay input that grows the level first
    int growFrames;
    double shrinkDelay;  // delay input while it shrinks
    int shrinkFrames;    // frames that step the value
    float leftOver;      // the value that stays
    float readdFirst;    // first step when added again at the shrink delay... (NaN: skip)
};
void PrintTo(const ShrinkCase& c, std::ostream* os) { *os << c.name; }

class Shrink : public ::testing::TestWithParam<ShrinkCase> {};

TEST_P(Shrink, StepsThenCompletesInTheNextFrame) {
    const ShrinkCase c = GetParam();
    OneLevel l(c.growDelay);
    for (int k = 0; k < c.growFrames; ++k) l.step();
    l.setDelay(c.shrinkDelay);
    l.remove();
    for (int k = 1; k <= c.shrinkFrames; ++k) {
        l.step();
        ASSERT_TRUE(l.node->updateVertices) << "frame " << k;
        ASSERT_EQ(l.node->prevLevels, 1) << "frame " << k;
    }
    EXPECT_EQ(l.node->growth[0], c.leftOver);
    l.step();  // completion: no value changes, nothing set
    EXPECT_EQ(l.node->prevLevels, 0);
    EXPECT_FALSE(l.node->updateVertices);
    EXPECT_EQ(l.node->growth[0], c.leftOver);
    if (!std::isnan(c.readdFirst)) {
        l.readd();
        EXPECT_EQ(l.step(), c.readdFirst) << "grows again from the leftover, not from 0";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Shrink,
    ::testing::Values(ShrinkCase{"delay1", 1.0, 8, 1.0, 1, 0.09090911f, 0.91735536f},
                      ShrinkCase{"delay0FromTen", 0.0, 1, 0.0, 1, -90.0f, 820.0f},
                      ShrinkCase{"delay0FromOne", 0.9, 1, 0.0, 1, -9.0f, NAN},
                      ShrinkCase{"delay10", 10.0, 143, 10.0, 23, 0.090899244f, NAN},
                      ShrinkCase{"delayExactlyOne", 0.9, 1, 0.9, 1, 0.0f, 1.0f},
                      // each step in double, rounded once; steps in single
                      // end on 0.0983086824 instead
                      ShrinkCase{"delay3", 3.0, 3, 3.0, 5, 0x1.92ac1ep-4f, 0x1.8e846p-2f}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Growth, NearestSingleToOneTenthShrinksOnceMore) {
    OneLevel l(1.0);
    l.node->growth[0] = 0.1f;  // 0.100000001..., above the double 0.1
    l.remove();
    l.step();
    EXPECT_TRUE(l.node->updateVertices);
    EXPECT_LT(l.node->growth[0], 0.1f);
    EXPECT_EQ(l.node->prevLevels, 1);
}

TEST(Growth, HugeDelayNeverShrinks) {
    OneLevel l(0.9);
    l.step();
    l.setDelay(33554432.0);  // 2^25
    l.remove();
    for (int k = 0; k < 50; ++k) {
        l.step();
        ASSERT_EQ(l.node->growth[0], 1.0f);
        ASSERT_TRUE(l.node->updateVertices);
        ASSERT_EQ(l.node->prevLevels, 1);
    }
}

TEST(Growth, IeeeDelays) {
    {  // delay exactly 0: +inf on growing, -inf on shrinking, which completes
        OneLevel l(-0.1);
        EXPECT_EQ(l.node->delay, 0.0f);
        EXPECT_EQ(l.step(), std::numeric_limits<float>::infinity());
        OneLevel s(0.9);
        s.step();
        s.setDelay(-0.1);
        s.remove();
        EXPECT_EQ(s.step(), -std::numeric_limits<float>::infinity());
        s.step();
        EXPECT_EQ(s.node->prevLevels, 0);
    }
    {  // NaN: the value becomes NaN and is then left alone
        OneLevel l(kNaN);
        EXPECT_TRUE(std::isnan(l.step()));
        EXPECT_TRUE(l.node->updateVertices);
        l.step();
        EXPECT_FALSE(l.node->updateVertices);
        l.remove();
        l.step();  // NaN is not above 0.1: completes at once
        EXPECT_EQ(l.node->prevLevels, 0);
        EXPECT_FALSE(l.node->updateVertices);
    }
    {  // negative: moves away from 1 for ever
        OneLevel l(-3.0);
        float last = 0.0f;
        for (int k = 0; k < 20; ++k) {
            const float g = l.step();
            ASSERT_TRUE(l.node->updateVertices);
            ASSERT_LT(g, last);
            last = g;
        }
    }
    {  // +inf: every step keeps the value but still counts as a step
        OneLevel l(kInf);
        EXPECT_EQ(l.step(), 0.0f);
        EXPECT_TRUE(l.node->updateVertices);
    }
}

// stepLevels alone: add wins over remove, bounds 0 and 13.
TEST(Levels, AddWinsAndBoundsHold) {
    auto node = makeNode();
    node->addLevel = true;
    node->removeLevel = true;
    for (int k = 1; k <= 13; ++k) {
        node->stepLevels();
        ASSERT_EQ(node->currLevels, k);
        ASSERT_EQ(node->prevLevels, k - 1);
    }
    node->stepLevels();  // at 13: nothing changes, the remove included
    EXPECT_EQ(node->currLevels, 13);
    EXPECT_EQ(node->prevLevels, 12);

    node->addLevel = false;
    node->stepLevels();
    EXPECT_EQ(node->currLevels, 12);
    EXPECT_EQ(node->prevLevels, 13);

    node->currLevels = 0;
    node->prevLevels = 0;
    node->stepLevels();  // remove at 0 changes nothing
    EXPECT_EQ(node->currLevels, 0);
    EXPECT_EQ(node->prevLevels, 0);

    node->removeLevel = false;
    node->currLevels = 5;
    node->prevLevels = 6;
    node->stepLevels();  // neither: nothing changes
    EXPECT_EQ(node->currLevels, 5);
    EXPECT_EQ(node->prevLevels, 6);
}

TEST(Levels, StepsDuringAShrink) {
    // three grown levels, level 2 shrinking at delay 10
    auto node = makeNode();
    growLevels(*node, 3, {.aperture = 0.5, .delay = 0.9, .numDiv = 2});
    frame(*node, {.removeLevel = true, .aperture = 0.5, .delay = 10.0, .numDiv = 3});
    frame(*node, {.aperture = 0.5, .delay = 10.0, .numDiv = 3});
    ASSERT_EQ(node->currLevels, 2);
    ASSERT_EQ(node->prevLevels, 3);
    const float shrunk = node->growth[2];
    ASSERT_LT(shrunk, 1.0f);

    // an add turns it back: it grows from where it stands
    // delay 2: halves what is left
    frame(*node, {.addLevel = true, .aperture = 0.5, .delay = 1.9, .numDiv = 3});
    EXPECT_EQ(node->currLevels, 3);
    EXPECT_EQ(node->prevLevels, 2);
    EXPECT_NEAR(node->growth[2], (1.0 + shrunk) / 2.0, 1e-7);

    // a remove during a shrink drops the shrinking level at once
    // level 2 shrinks
    frame(*node, {.removeLevel = true, .aperture = 0.5, .delay = 10.0, .numDiv = 3});
    const float kept = node->growth[2];
    // level 2 leaves, level 1 shrinks
    frame(*node, {.removeLevel = true, .aperture = 0.5, .delay = 10.0, .numDiv = 3});
    EXPECT_EQ(node->currLevels, 1);
    EXPECT_EQ(node->prevLevels, 2);
    EXPECT_EQ(node->growth[2], kept);
    EXPECT_LT(node->growth[1], 1.0f);
}

// The worked example of the level counters, delay input 0.9 (delay 1.0).
TEST(Levels, WorkedExampleFrames) {
    struct Row {
        bool addLevel, removeLevel;
        int curr, prev;
        bool update, regenerated;
        std::size_t entries;
    };
    const Row rows[] = {
        {true, false, 1, 0, true, true, 0},    {true, false, 2, 1, true, true, 4},
        {false, false, 2, 1, false, false, 4}, {false, true, 1, 2, true, true, 4},
        {false, false, 1, 1, false, false, 4}, {true, false, 2, 1, true, true, 4},
    };
    auto node = makeNode();
    int n = 0;
    for (const Row& r : rows) {
        ++n;
        frame(*node, {.addLevel = r.addLevel,
                      .removeLevel = r.removeLevel,
                      .aperture = 0.5,
                      .delay = 0.9,
                      .numDiv = 2});
        EXPECT_EQ(node->currLevels, r.curr) << "frame " << n;
        EXPECT_EQ(node->prevLevels, r.prev) << "frame " << n;
        EXPECT_EQ(node->updateVertices, r.update) << "frame " << n;
        EXPECT_EQ(node->regenerated(), r.regenerated) << "frame " << n;
        EXPECT_EQ(node->outputVertices.size(), r.entries) << "frame " << n;
        if (n == 4) {
            // level 1 at growth 0: every child end equals its parent end
            EXPECT_EQ(node->growth[1], 0.0f);
            for (std::size_t k = 0; k < 4; k += 2) {
                EXPECT_EQ(node->outputVertices[k].x, node->outputVertices[k + 1].x);
                EXPECT_EQ(node->outputVertices[k].y, node->outputVertices[k + 1].y);
            }
        }
    }
    EXPECT_EQ(node->growth[1], 1.0f);
}

}  // namespace
}  // namespace tarvelin::test
