// The frame queue between the host loop and the drawing thread: order,
// bounded memory, the first failure stopping the rest.
#include "support/Pipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace tarvelin::program {
namespace {

// frame n is n entries, each x = n
Snapshot frameOf(uint64_t n) { return Snapshot(n, Entry{float(n), 0, 0, 1}); }

// The callback writes seen and intact without a lock, so both are read only after finish has
// returned.
TEST(FramePipeline, DrawsEveryFrameInOrderWithItsOwnCopy) {
    std::vector<uint64_t> seen;
    bool intact = true;
    FramePipeline frames(
        [&](uint64_t n, const Snapshot& s, std::string*) {
            seen.push_back(n);
            // Frame 5 must arrive with 5 entries and a last x of 5; if the queue kept a reference
            // to the caller's snapshot, x could read -1 here.
            intact = intact && s.size() == n && (s.empty() || s.back().x == float(n));
            return true;
        },
        2);
    Snapshot reused;  // the loop's snapshot changes as soon as push returns
    std::string why;
    for (uint64_t n = 1; n <= 40; ++n) {
        reused = frameOf(n);
        ASSERT_TRUE(frames.push(n, reused, &why)) << why;
        // The size stays the same, so only the x check can notice a frame that shares this
        // storage.
        reused.assign(reused.size(), Entry{-1, -1, -1, -1});
    }
    ASSERT_TRUE(frames.finish(&why)) << why;
    ASSERT_EQ(seen.size(), 40u);
    for (uint64_t n = 1; n <= 40; ++n) EXPECT_EQ(seen[n - 1], n);
    EXPECT_TRUE(intact);
}

// With capacity 3, frame 1 is held in the callback while 2, 3 and 4 fill the queue, so the push of
// frame 5 has to wait and pushed stays at 4.
TEST(FramePipeline, PushWaitsWhileTheQueueIsFull) {
    constexpr std::size_t capacity = 3;
    std::atomic<uint64_t> pushed{0};
    std::atomic<bool> release{false};
    uint64_t pushedWhileHeld = 0;
    FramePipeline frames(
        [&](uint64_t n, const Snapshot&, std::string*) {
            if (n != 1) return true;
            // frame 1 is out of the queue: `capacity` more fit behind it
            while (pushed < 1 + capacity) std::this_thread::yield();
            // The pause gives a fifth push time to return if the bound were not kept; reading
            // pushed at once could miss it.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            pushedWhileHeld = pushed;
            release = true;
            return true;
        },
        capacity);
    std::string why;
    for (uint64_t n = 1; n <= 10; ++n) {
        ASSERT_TRUE(frames.push(n, frameOf(n), &why)) << why;
        // Stored after push returns, so a push that is still waiting is not counted.
        pushed = n;
    }
    ASSERT_TRUE(frames.finish(&why)) << why;
    EXPECT_TRUE(release);
    EXPECT_EQ(pushedWhileHeld, 1 + capacity) << "no push returned while the queue was full";
}

TEST(FramePipeline, TheFirstFailureStopsTheDrawingAndIsReported) {
    std::vector<uint64_t> seen;
    FramePipeline frames(
        [&](uint64_t n, const Snapshot&, std::string* error) {
            seen.push_back(n);
            if (n == 3) *error = "frame 3: disk full";
            return n != 3;
        },
        2);
    std::string why;
    // Declared outside the loop to keep the number of the refused frame; it reaches 1001 if none
    // is refused. Frames after 3 may still be accepted before the failure shows, so no exact value
    // is expected.
    uint64_t n = 1;
    while (n <= 1000 && frames.push(n, frameOf(n), &why)) ++n;
    EXPECT_LE(n, 1000u) << "push refuses frames once one failed";
    EXPECT_EQ(why, "frame 3: disk full");
    // Cleared so that the message checked next must come from finish itself.
    why.clear();
    EXPECT_FALSE(frames.finish(&why));
    EXPECT_EQ(why, "frame 3: disk full");
    EXPECT_EQ(seen, (std::vector<uint64_t>{1, 2, 3})) << "frames after the failure are dropped";
}

TEST(FramePipeline, NothingPushedFinishesAtOnce) {
    bool called = false;
    // The assignment both records the call and returns true as the callback's success.
    FramePipeline frames([&](uint64_t, const Snapshot&, std::string*) { return called = true; }, 1);
    std::string why;
    EXPECT_TRUE(frames.finish(&why));
    EXPECT_FALSE(called);
}

}  // namespace
}  // namespace tarvelin::program
