// Trace lines and the digests of lists kept from one line to the next.
#include "export/Trace.h"
#include "export/ListDigests.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

namespace tarvelin::program {
namespace {

TEST(Trace, LineFormat) {
    EXPECT_EQ(traceLine(1, {}), "1 0 cbf29ce484222325");
    EXPECT_EQ(hex16(0x00000000000000abull), "00000000000000ab");
    const Snapshot s = {{1, 2, 3, 1}, {0, 0, 0, 1}};
    EXPECT_EQ(traceLine(42, s), "42 2 " + hex16(digest(s)));
}

// A list hashed once: whatever the order of lists (new ones, one regenerated
// with the very bytes of the list last hashed, one seen two lists before, one
// that differs in a single bit or in its length, the empty list), each
// execution's digest is its own list's.
TEST(Trace, ListDigestsGiveEachListItsOwnDigest) {
    const Snapshot a = {{0.25f, 0.5f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f}};
    Snapshot bit = a;
    uint32_t bits;
    std::memcpy(&bits, &bit[1].y, sizeof bits);
    bits ^= 1;
    std::memcpy(&bit[1].y, &bits, sizeof bits);
    Snapshot longer = a;
    longer.push_back({0.0f, 0.0f, 0.0f, 1.0f});
    const Snapshot negativeZero = {{0.25f, 0.5f, -0.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f}};
    const Snapshot pool[] = {{}, a, bit, longer, negativeZero};
    std::mt19937 random(7);
    ListDigests digests;
    std::size_t previous = 0;  // the empty list comes before the first execution
    for (int k = 0; k < 2000; ++k) {
        const std::size_t next = random() % std::size(pool);
        // the very list of the execution before, or one read anew (equal or not)
        const bool same = next == previous && random() % 2 == 0;
        ASSERT_EQ(digests.of(pool[next], same), digest(pool[next])) << "execution " << k;
        previous = next;
    }
}

}  // namespace
}  // namespace tarvelin::program
