// The library's session on its own (tarvelin/session/Session.h): what an
// execution publishes, a list held past later calls, checkpoints restored into
// any session, and the levels of the list's entries.
#include <tarvelin/core/PublishedList.h>
#include <tarvelin/digest/Digest.h>
#include <tarvelin/session/Session.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/Bits.h"

namespace tarvelin {
namespace {

using testsupport::sameValues;

// One call of a session's life: a hook, or an execution of five inputs.
struct Call {
    std::optional<Hook> hook;
    FrameInputs in;
};
Call grow(uint64_t numDiv = 3, double aperture = 0.5) {
    return {{}, {true, false, aperture, 0.9, numDiv}};
}
Call settle(uint64_t numDiv = 3, double aperture = 0.5) {
    return {{}, {false, false, aperture, 0.9, numDiv}};
}
Call removal(uint64_t numDiv = 3) { return {{}, {false, true, 0.5, 0.9, numDiv}}; }
Call hooked(Hook h) { return {h, {}}; }

std::vector<Call> operator+(std::vector<Call> a, const std::vector<Call>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
std::vector<Call> times(int n, const Call& c) { return std::vector<Call>(n, c); }

void apply(Session& s, const Call& c) {
    if (c.hook)
        s.hook(*c.hook);
    else
        ASSERT_TRUE(s.execute(c.in));
}

// What a session tells after one call, to compare two sessions by.
struct Told {
    uint64_t digest;
    std::size_t size;
    std::optional<uint64_t> levels;
    bool same, regenerated;
    bool operator==(const Told& o) const {
        return digest == o.digest && size == o.size && levels == o.levels && same == o.same &&
               regenerated == o.regenerated;
    }
};
Told told(const Session& s) {
    return {digest(s.snapshot()), s.snapshot().size(), s.levels(), s.sameEntries(),
            s.regenerated()};
}
std::vector<Told> play(Session& s, const std::vector<Call>& calls, std::size_t from = 0) {
    std::vector<Told> out;
    for (std::size_t k = from; k < calls.size(); ++k) {
        apply(s, calls[k]);
        out.push_back(told(s));
    }
    return out;
}

const std::vector<Call> kStart = {hooked(Hook::start)};

// After every execution the snapshot is the list the core's own published
// list holds (the same node, the same hooks, driven by hand); a hook alone
// changes nothing the session tells until the next execution.
TEST(Session, PublishesTheCoresListAtEachExecutionAndNothingAtAHook) {
    const struct {
        const char* name;
        std::vector<Call> calls;
    } cases[] = {
        {"growing and settling", kStart + times(5, grow()) + times(3, settle())},
        {"an aperture changed while settled", kStart + times(4, grow()) + times(2, settle(3, 1.2))},
        {"a removal", kStart + times(5, grow()) + times(2, removal())},
        {"a disable, an enable, a stop",
         kStart + times(4, grow()) +
             std::vector<Call>{hooked(Hook::disable), settle(), hooked(Hook::enable), grow(),
                               hooked(Hook::stop), settle()}},
        {"started again", kStart + times(4, grow()) + kStart + times(2, grow(2))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Session session;
        tarvelinPlugIn node;
        PublishedList reference(node);
        for (const Call& call : c.calls) {
            const Told before = told(session);
            apply(session, call);
            if (call.hook) {
                EXPECT_EQ(told(session).digest, before.digest);
                EXPECT_EQ(told(session).size, before.size);
                switch (*call.hook) {
                    case Hook::start:
                        reference.start();
                        break;
                    case Hook::enable:
                        reference.enable();
                        break;
                    case Hook::disable:
                        reference.disable();
                        break;
                    case Hook::stop:
                        reference.stop();
                        break;
                }
                continue;
            }
            node.setInputs(call.in);
            reference.execute(nullptr);
            ASSERT_EQ(session.snapshot().size(), reference.size());
            EXPECT_TRUE(sameValues(session.snapshot().data(), reference.data(), reference.size()));
            EXPECT_EQ(session.regenerated(), node.regenerated());
            EXPECT_EQ(session.levels(), levelsShown(node.currLevels, reference.size()));
        }
    }
}

// sameEntries: the very entries of the execution before, with no start or
// disable that emptied the list between; an empty list after an empty one.
TEST(Session, SaysWhenAnExecutionPublishedTheEntriesOfTheOneBefore) {
    const struct {
        const char* name;
        std::vector<Call> calls;
        bool same;  // after the last call
    } cases[] = {
        {"the first execution", kStart + times(1, grow()), false},
        {"a level grown", kStart + times(3, grow()), false},
        {"settled", kStart + times(3, grow()) + times(1, settle()), true},
        {"a new aperture once settled (a regeneration shows it)",
         kStart + times(3, grow()) + times(2, settle()) + times(1, settle(3, 1.0)), true},
        {"after a disable",
         kStart + times(3, grow()) + std::vector<Call>{hooked(Hook::disable), settle()}, false},
        {"empty after empty",
         kStart + times(3, grow()) + std::vector<Call>{hooked(Hook::disable), settle(), settle()},
         true},
        {"after a start, settled",
         kStart + times(3, grow()) + std::vector<Call>{settle(), hooked(Hook::start), settle()},
         false},
        {"after an enable",
         kStart + times(3, grow()) + std::vector<Call>{hooked(Hook::enable), settle()}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Session session;
        play(session, c.calls);
        EXPECT_EQ(session.sameEntries(), c.same);
    }
}

TEST(Session, RefusesAnExecutionBeforeTheFirstStart) {
    Session session;
    for (Hook h : {Hook::enable, Hook::disable, Hook::stop}) {
        session.hook(h);
        EXPECT_FALSE(session.execute(grow().in));
    }
    EXPECT_EQ(session.executions(), 0u);
    EXPECT_FALSE(session.started());
    EXPECT_EQ(session.snapshot().size(), 0u);
    EXPECT_EQ(session.levels(), std::nullopt);
    session.start();
    EXPECT_TRUE(session.execute(grow().in));
    EXPECT_EQ(session.executions(), 1u);
}

// A held list keeps its values whatever the session does next: rebuilds,
// a start, a disable, a restore; the session's own snapshot moves on.
TEST(Session, AHeldListKeepsItsValues) {
    const struct {
        const char* name;
        std::vector<Call> after;
    } cases[] = {
        {"more levels", times(3, grow())},
        {"growth at another aperture", times(3, grow(3, 1.2))},
        {"a removal", times(2, removal())},
        {"a start and growth", kStart + times(3, grow(2))},
        {"a disable", {hooked(Hook::disable), settle()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Session session;
        play(session, kStart + times(4, grow()));
        const auto early = session.save();
        play(session, times(1, grow()));
        const Session::HeldList held = session.hold();
        const Snapshot copy = held.view().copy();
        ASSERT_GT(copy.size(), 0u);
        play(session, c.after);
        session.restore(*early);
        play(session, times(2, grow(2, 0.7)));
        ASSERT_EQ(held.view().size(), copy.size());
        EXPECT_TRUE(sameValues(held.view().data(), copy.data(), copy.size()));
        EXPECT_NE(digest(session.snapshot()), digest(copy.data(), copy.size()));
    }
}

// A restore tells what the session told at the save, and the executions after
// it tell bit for bit what they told after the save: in the session saved
// from, a fresh one, or one with another history (a list generation more or
// fewer, started or not), and again from one checkpoint restored twice;
// executions() stays the session's own.
TEST(Session, ARestoreGoesOnAsPlayingStraightThrough) {
    const std::vector<Call> easing = kStart + times(6, grow()) + times(4, settle(3, 1.0)) +
                                     times(2, removal()) + times(3, settle());
    const struct {
        const char* name;
        std::vector<Call> calls;
        std::size_t saveAfter;  // calls played before the save
    } cases[] = {
        {"before the first execution", easing, 1},
        {"growing", easing, 4},
        {"while easing to a new aperture", easing, 8},
        {"after a removal", easing, 12},
        {"disabled",
         kStart + times(4, grow()) + std::vector<Call>{hooked(Hook::disable), settle(), grow()}, 5},
        {"settled with an empty list after empty",
         kStart + times(3, grow()) +
             std::vector<Call>{hooked(Hook::disable), settle(), settle(), grow()},
         6},
    };
    const std::vector<std::vector<Call>> otherHistories = {
        {},
        kStart + times(1, grow()),
        kStart + times(5, grow(2)) + times(1, settle(2, 2.0)),
        kStart + times(7, grow()) + std::vector<Call>{hooked(Hook::disable)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Session straight;
        const std::vector<Told> expected = play(straight, c.calls);
        const std::vector<Told> rest(expected.begin() + c.saveAfter, expected.end());

        Session saved;
        play(saved, std::vector<Call>(c.calls.begin(), c.calls.begin() + c.saveAfter));
        const auto checkpoint = saved.save();
        const Told atSave = told(saved);
        EXPECT_EQ(play(saved, c.calls, c.saveAfter), rest) << "played on";
        for (int round = 0; round < 2; ++round) {
            const uint64_t executions = saved.executions();
            saved.restore(*checkpoint);
            EXPECT_EQ(saved.executions(), executions) << "a restore leaves the count";
            EXPECT_EQ(told(saved), atSave) << "restored into itself, round " << round;
            EXPECT_EQ(play(saved, c.calls, c.saveAfter), rest)
                << "restored into itself, round " << round;
        }
        for (std::size_t h = 0; h < otherHistories.size(); ++h) {
            Session other;
            play(other, otherHistories[h]);
            other.restore(*checkpoint);
            EXPECT_EQ(told(other), atSave) << "restored into history " << h;
            EXPECT_EQ(play(other, c.calls, c.saveAfter), rest) << "restored into history " << h;
        }
    }
}

// Checkpoints saved while the list stays the same share one copy of it, and
// a checkpoint outlives its session.
TEST(Session, CheckpointsOfOneListShareItAndOutliveTheirSession) {
    std::shared_ptr<const Session::Checkpoint> first, second, grown;
    std::vector<Told> expected;
    {
        Session session;
        play(session, kStart + times(4, grow()) + times(1, settle()));
        first = session.save();
        play(session, times(2, settle()));
        second = session.save();
        play(session, times(1, grow()));
        grown = session.save();
        session.restore(*first);
        expected = play(session, times(3, grow()));
    }
    EXPECT_EQ(first->listId(), second->listId());
    EXPECT_NE(first->listId(), grown->listId());
    EXPECT_GT(first->listBytes(), 0u);
    EXPECT_GT(grown->listBytes(), first->listBytes());
    EXPECT_GE(first->bytes(), first->listBytes());
    Session later;
    later.restore(*first);
    EXPECT_EQ(play(later, times(3, grow())), expected);
}

// The levels of a tree's entries: a full tree of L levels at numDiv n has
// 2 n^k entries at level k (two a segment), k = 1 to L - 1, whatever numDiv is
// set since it grew; the root alone is one level with no entry,
// and an emptied list shows none.
TEST(Session, TellsTheLevelOfEachEntry) {
    const struct {
        const char* name;
        std::vector<Call> calls;
        uint64_t numDiv;
        std::optional<uint64_t> levels;
    } cases[] = {
        {"the root alone", kStart + times(1, grow()), 3, 1},
        {"3 levels at numDiv 2", kStart + times(3, grow(2)) + times(1, settle(2)), 2, 3},
        {"5 levels at numDiv 3", kStart + times(5, grow()) + times(1, settle()), 3, 5},
        {"6 levels at numDiv 2, then numDiv 4", kStart + times(6, grow(2)) + times(1, settle(4)), 2,
         6},
        {"4 levels at numDiv 5, divided as at the most, 3",
         kStart + times(4, grow(5)) + times(1, settle(5)), 3, 4},
        {"disabled", kStart + times(4, grow()) + std::vector<Call>{hooked(Hook::disable), settle()},
         3, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Session session;
        play(session, c.calls);
        EXPECT_EQ(session.levels(), c.levels);
        const std::vector<uint8_t>& levels = session.entryLevels();
        ASSERT_EQ(levels.size(), session.snapshot().size());
        std::map<int, std::size_t> counted, expected;
        for (uint8_t l : levels) ++counted[l];
        if (c.levels)
            for (uint64_t k = 1, width = c.numDiv; k < *c.levels; ++k, width *= c.numDiv)
                expected[k] = 2 * width;
        EXPECT_EQ(counted, expected);
    }
}

}  // namespace
}  // namespace tarvelin
