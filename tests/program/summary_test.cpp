// The run summary: the levels a list shows and the lines a run ends with.
#include "cli/Summary.h"
#include "support/TimeSpent.h"

#include <tarvelin/core/PublishedList.h>

#include <gtest/gtest.h>

#include <cmath>

namespace tarvelin::program {
namespace {

// The levels a list shows are the node's, whatever its length: the root alone
// is one with no entry; none before a level, or for an empty list of more.
TEST(Summary, LevelsShownAreTheNodes) {
    struct Case {
        int32_t nodeLevels;
        std::size_t entries;
        std::optional<uint64_t> levels;
    };
    const Case cases[] = {
        {1, 0, 1},
        {2, 6, 2},
        {7, 2184, 7},
        {7, 78, 7},  // grown at numDiv 2, whatever numDiv is set now
        {13, 1594320, 13},
        {4, 240, 4},            // a fifth level removed, still shrinking
        {0, 0, std::nullopt},   // before a level, or just started
        {0, 6, std::nullopt},   // the last level removed: its list is kept
        {4, 0, std::nullopt},   // disabled
        {13, 0, std::nullopt},  // no children asked
        {-1, 6, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(levelsShown(c.nodeLevels, c.entries), c.levels)
            << c.nodeLevels << " levels, " << c.entries << " entries";
}

RunResult result(Snapshot last, std::optional<uint64_t> levels, uint64_t executions) {
    RunResult r;
    r.last = std::move(last);
    r.levels = levels;
    r.executions = executions;
    return r;
}

TEST(Summary, GrowReportsTheLevelsShownOrThoseAsked) {
    // three segments from the root: two levels of a three-way tree
    const Snapshot two = {{0, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 0, 1},
                          {1, 1, 0, 1}, {0, 0, 0, 1}, {-1, 1, 0, 1}};
    EXPECT_EQ(grownLevels(result(two, 2, 9), 13), 2u);
    EXPECT_EQ(grownLevels(result({}, 1, 1), 13), 1u) << "the root alone";
    EXPECT_EQ(grownLevels(result({}, std::nullopt, 1), 0), 0u) << "no level asked, none grown";
    EXPECT_EQ(grownLevels(result({}, std::nullopt, 9), 5), 5u) << "no children: nothing to tell";
}

TEST(Summary, TextCountsAndBoundsTheFiniteEntries) {
    const float nan = std::nanf("");
    const Snapshot s = {{0, 0, 0, 1},      {0.5f, 2, -1, 1},    {nan, 9, 9, 1},
                        {-0.25f, 1, 3, 1}, {INFINITY, 0, 0, 1}, {1e-5f, 123456, 0, 1}};
    EXPECT_EQ(summaryText("play", result(s, 2, 14), 2, 1.234),
              "play: 2 levels, 3 segments, 6 entries\n"
              "bounds: x -0.25 to 0.5, y 0 to 1.235e+05, z -1 to 3\n"
              "14 executions in 1.23 s\n");
    EXPECT_EQ(summaryText("grow", result({{nan, 0, 0, 1}, {0, 0, 0, 1}}, std::nullopt, 2),
                          std::nullopt, 0),
              "grow: 1 segment, 2 entries\n"
              "bounds: x 0 to 0, y 0 to 0, z 0 to 0\n"
              "2 executions in 0.00 s\n");
    // one of each is said in the singular
    EXPECT_EQ(summaryText("grow", result({{0, 1, 0, 1}, {0, 0, 0, 1}}, 1, 1), 1, 0),
              "grow: 1 level, 1 segment, 2 entries\n"
              "bounds: x 0 to 0, y 0 to 1, z 0 to 0\n"
              "1 execution in 0.00 s\n");
    EXPECT_EQ(summaryText("play", result({}, std::nullopt, 0), std::nullopt, 0.005),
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
