// The drawing pool: every job of a batch runs once, batches from several
// callers do not mix, and a pool of one runs everything on the caller.
#include "support/ThreadPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace tarvelin::program {
namespace {

TEST(ThreadPool, EveryJobRunsExactlyOnceInEveryBatch) {
    for (unsigned threads : {1u, 2u, 5u}) {
        ThreadPool pool(threads);
        EXPECT_EQ(pool.size(), threads);
        for (std::size_t count : {0u, 1u, 3u, 64u, 1000u}) {
            std::vector<std::atomic<int>> runs(count);
            pool.forEach(count, [&](std::size_t k) { ++runs[k]; });
            for (std::size_t k = 0; k < count; ++k)
                ASSERT_EQ(runs[k], 1) << "job " << k << " of " << count << " on " << threads;
        }
    }
}

TEST(ThreadPool, CallersOnTwoThreadsEachGetTheirWholeBatch) {
    ThreadPool pool(4);
    std::atomic<long> sums[2] = {{0}, {0}};
    auto caller = [&](int c) {
        for (int round = 0; round < 200; ++round)
            pool.forEach(50, [&](std::size_t k) { sums[c] += static_cast<long>(k) + 1; });
    };
    std::thread other(caller, 1);
    caller(0);
    other.join();
    EXPECT_EQ(sums[0], 200L * 50 * 51 / 2);
    EXPECT_EQ(sums[1], 200L * 50 * 51 / 2);
}

TEST(ThreadPool, APoolOfOneRunsOnTheCaller) {
    ThreadPool pool(1);
    const std::thread::id me = std::this_thread::get_id();
    bool elsewhere = false;
    pool.forEach(20,
                 [&](std::size_t) { elsewhere = elsewhere || std::this_thread::get_id() != me; });
    EXPECT_FALSE(elsewhere);
    EXPECT_GE(ThreadPool::cores(), 1u);
}

}  // namespace
}  // namespace tarvelin::program
