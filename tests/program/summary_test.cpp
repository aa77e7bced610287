// The run summary: the levels a list shows and the lines a run ends with.
#include "cli/Summary.h"
#include "support/TimeSpent.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tarvelin::program {
namespace {

TEST(Summary, LevelsShownByTheSegmentCount) {
    struct Case {
        uint64_t segments, numDiv;
        std::optional<uint64_t> levels;
    };
    const Case cases[] = {
        {0, 3, 1},
        {3, 3, 2},
        {12, 3, 3},
        {1092, 3, 7},
        {797160, 3, 13},             // the largest tree: 3 + 9 + ... + 3^12
        {2391483, 3, std::nullopt},  // one level more than the node grows
        {12, 7, 3},                  // above 3 acts as 3
        {6, 2, 3},
        {12, 1, 13},
        {13, 1, std::nullopt},
        {5, 3, std::nullopt},  // no full tree has 5 segments
        {0, 0, std::nullopt},
        {4, 0, std::nullopt},  // no children: nothing to tell
    };
    for (const Case& c : cases)
        EXPECT_EQ(levelsShown(c.segments, c.numDiv), c.levels)
            << c.segments << " segments, numDiv " << c.numDiv;
}

RunResult result(Snapshot last, uint64_t numDiv, uint64_t executions) {
    RunResult r;
    r.last = std::move(last);
    r.numDiv = numDiv;
    r.executions = executions;
    return r;
}

TEST(Summary, GrowReportsTheLevelsShownOrThoseAsked) {
    // three segments from the root: two levels of a three-way tree
    const Snapshot two = {{0, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 0, 1},
                          {1, 1, 0, 1}, {0, 0, 0, 1}, {-1, 1, 0, 1}};
    EXPECT_EQ(grownLevels(result(two, 3, 9), 13), 2u);
    EXPECT_EQ(grownLevels(result({}, 3, 1), 13), 1u) << "an empty list is the root alone";
    EXPECT_EQ(grownLevels(result({}, 3, 1), 0), 0u) << "no level asked, none grown";
    EXPECT_EQ(grownLevels(result(two, 0, 9), 5), 5u) << "nothing to tell";
}

TEST(Summary, TextCountsAndBoundsTheFiniteEntries) {
    const float nan = std::nanf("");
    const Snapshot s = {{0, 0, 0, 1},      {0.5f, 2, -1, 1},    {nan, 9, 9, 1},
                        {-0.25f, 1, 3, 1}, {INFINITY, 0, 0, 1}, {1e-5f, 123456, 0, 1}};
    EXPECT_EQ(summaryText("play", result(s, 3, 14), 2, 1.234),
              "play: 2 levels, 3 segments, 6 entries\n"
              "bounds: x -0.25 to 0.5, y 0 to 1.235e+05, z -1 to 3\n"
              "14 executions in 1.23 s\n");
    EXPECT_EQ(summaryText("grow", result({{nan, 0, 0, 1}, {0, 0, 0, 1}}, 3, 2), std::nullopt, 0),
              "grow: 1 segment, 2 entries\n"
              "bounds: x 0 to 0, y 0 to 0, z 0 to 0\n"
              "2 executions in 0.00 s\n");
    // one of each is said in the singular
    EXPECT_EQ(summaryText("grow", result({{0, 1, 0, 1}, {0, 0, 0, 1}}, 3, 1), 1, 0),
              "grow: 1 level, 1 segment, 2 entries\n"
              "bounds: x 0 to 0, y 0 to 1, z 0 to 0\n"
              "1 execution in 0.00 s\n");
    EXPECT_EQ(summaryText("play", result({}, 0, 0), std::nullopt, 0.005),
              "play: 0 segments, 0 entries\n"
              "bounds: none (no finite entries)\n"
              "0 executions in 0.01 s\n");
}

// The time line: the executions are the ports, the node and the host form
// (reading apart), each at two decimals; the pictures' part only when they
// were drawn alongside. A command adds a run's record to its own.
TEST(Summary, TimeLineOfWhereTheTimeWent) {
    TimeSpent run;
    run.ports = 0.004;
    run.node = 1.234;
    run.hostForm = 0.5;
    run.reading = 0.125;
    TimeSpent command;
    command.drawing = 2.0;
    command.writing = 0.995;
    command += run;
    EXPECT_EQ(timeSpentText(command),
              "time: executions 1.74 s (ports 0.00 s, node 1.23 s, host form 0.50 s), "
              "reading 0.12 s, drawing 2.00 s, writing 0.99 s\n");
    command.picturesAlongside = true;
    command.picturesWait = 12.345;
    command += run;  // a second pass adds to the parts and keeps the pictures' part
    EXPECT_TRUE(command.picturesAlongside);
    EXPECT_EQ(timeSpentText(command),
              "time: executions 3.48 s (ports 0.01 s, node 2.47 s, host form 1.00 s), "
              "reading 0.25 s, drawing 2.00 s, writing 0.99 s; pictures drawn alongside the "
              "executions, 12.35 s waited for\n");
}

}  // namespace
}  // namespace tarvelin::program
