// The published list's rules: what each hook does to the list a node
// publishes, and when its generation moves.
#include <tarvelin/core/PublishedList.h>

#include "support/CoreFrame.h"

#include <gtest/gtest.h>

#include <memory>

namespace tarvelin::test {
namespace {

using Change = PublishedList::Change;

struct Node {
    std::unique_ptr<tarvelinPlugIn> core = std::make_unique<tarvelinPlugIn>();
    PublishedList list{*core};

    Change execute(bool addLevel, double delay = 0.9) {
        core->input_addLevel = addLevel;
        core->input_removeLevel = false;
        core->input_aperture = 1.5707963267948966;
        core->input_delay = delay;
        core->input_numDiv = 2;
        return list.execute(nullptr);
    }
};

// One hook or execution, what it reports, the entries published after it and
// whether the generation moved. Two divisions, delay 0.9: 0, 4, 12 entries.
TEST(PublishedList, EachHookChangesTheListAsTheRulesSay) {
    enum class Do { start, enable, disable, stop, add, hold };
    struct Row {
        Do what;
        Change change;
        std::size_t entries;
        bool newGeneration;
    };
    const Row rows[] = {
        {Do::start, Change::emptied, 0, true},   {Do::hold, Change::kept, 0, false},
        {Do::add, Change::refilled, 0, true},    {Do::add, Change::refilled, 4, true},
        {Do::add, Change::refilled, 12, true},   {Do::hold, Change::kept, 12, false},
        {Do::enable, Change::kept, 12, false},   {Do::stop, Change::kept, 12, false},
        {Do::disable, Change::emptied, 0, true}, {Do::hold, Change::kept, 0, false},
        {Do::add, Change::refilled, 28, true},  // the tree went on from 3 levels
        {Do::start, Change::emptied, 0, true},   {Do::add, Change::refilled, 0, true},
    };
    Node n;
    uint64_t generation = n.list.generation();
    int k = 0;
    for (const Row& r : rows) {
        ++k;
        Change got = Change::kept;
        switch (r.what) {
            case Do::start:
                got = n.list.start();
                break;
            case Do::enable:
                got = n.list.enable();
                break;
            case Do::disable:
                got = n.list.disable();
                break;
            case Do::stop:
                got = n.list.stop();
                break;
            case Do::add:
                got = n.execute(true);
                break;
            case Do::hold:
                got = n.execute(false);
                break;
        }
        EXPECT_EQ(got, r.change) << "row " << k;
        EXPECT_EQ(n.list.size(), r.entries) << "row " << k;
        EXPECT_EQ(n.list.generation() != generation, r.newGeneration) << "row " << k;
        generation = n.list.generation();
    }
}

// What is published is the generator's list itself while one is shown, and
// nothing after a disable although the generator keeps its list.
TEST(PublishedList, ShowsTheGeneratorsListOrNothing) {
    Node n;
    n.list.start();
    for (int k = 0; k < 3; ++k) n.execute(true);
    ASSERT_EQ(n.list.size(), n.core->outputVertices.size());
    EXPECT_EQ(n.list.data(), n.core->outputVertices.data());
    n.list.disable();
    EXPECT_TRUE(n.list.empty());
    EXPECT_EQ(n.list.begin(), n.list.end());
    EXPECT_EQ(n.core->outputVertices.size(), 12u);
    EXPECT_EQ(n.core->currLevels, 3);
}

// A delay above 2 regenerates on every execution with unchanged values: each
// is a refill of its own, a new generation.
TEST(PublishedList, EveryRegenerationIsANewGeneration) {
    Node n;
    n.list.start();
    for (int k = 0; k < 3; ++k) n.execute(true, 2.0);
    for (int k = 0; k < 5; ++k) {
        const uint64_t before = n.list.generation();
        EXPECT_EQ(n.execute(false, 2.0), Change::refilled);
        EXPECT_EQ(n.list.generation(), before + 1);
    }
}

}  // namespace
}  // namespace tarvelin::test
