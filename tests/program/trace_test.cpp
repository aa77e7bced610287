// Trace digests: FNV-1a over little-endian binary32 bits, -0 as +0, NaN as 7fc00000.
#include "export/Trace.h"
#include "export/ListDigests.h"
#include "support/Bits.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace tarvelin::program {
namespace {

using testsupport::fromBits;

TEST(Trace, Fnv1aKnownVectors) {
    // the published FNV-1a 64-bit test vectors
    const std::pair<std::string, uint64_t> cases[] = {{"", 0xcbf29ce484222325ull},
                                                      {"a", 0xaf63dc4c8601ec8cull},
                                                      {"foobar", 0x85944171f73967e8ull}};
    for (const auto& [text, want] : cases) EXPECT_EQ(fnv1a(text.data(), text.size()), want) << text;
}

TEST(Trace, DigestHashesLittleEndianBitsInEntryOrder) {
    EXPECT_EQ(hex16(digest(Snapshot{})), "cbf29ce484222325");
    // 1.0f is 3f800000, -2.5f is c0200000: bytes written out by hand
    const Snapshot s = {{1.0f, -2.5f, 0.0f, 1.0f}};
    const unsigned char bytes[] = {0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x20, 0xc0,
                                   0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3f};
    EXPECT_EQ(digest(s), fnv1a(bytes, sizeof bytes));
    // order matters: swapping two entries changes the digest
    const Snapshot ab = {{1, 2, 3, 1}, {4, 5, 6, 1}}, ba = {{4, 5, 6, 1}, {1, 2, 3, 1}};
    EXPECT_NE(digest(ab), digest(ba));
}

TEST(Trace, SignedZeroAndEveryNanHashAlike) {
    const Snapshot plus = {{0.0f, 0.0f, 0.0f, 1.0f}};
    const Snapshot minus = {{-0.0f, 0.0f, -0.0f, 1.0f}};
    EXPECT_EQ(digest(plus), digest(minus));
    const uint32_t nans[] = {0x7fc00000u, 0xffc00000u, 0x7fc00001u, 0x7f800001u, 0xffffffffu};
    for (uint32_t bits : nans) {
        EXPECT_EQ(canonicalBits(fromBits(bits)), 0x7fc00000u) << std::hex << bits;
        const Snapshot s = {{fromBits(bits), 0, 0, 1}};
        const Snapshot q = {{std::numeric_limits<float>::quiet_NaN(), 0, 0, 1}};
        EXPECT_EQ(digest(s), digest(q)) << std::hex << bits;
    }
    // a NaN is hashed as the bytes of 7fc00000, little-endian
    const unsigned char bytes[] = {0x00, 0x00, 0xc0, 0x7f, 0,    0,    0,    0,
                                   0,    0,    0,    0,    0x00, 0x00, 0x80, 0x3f};
    EXPECT_EQ(digest(Snapshot{{fromBits(0xffc00123u), 0, 0, 1}}), fnv1a(bytes, sizeof bytes));
    // infinities are numbers, not NaN: their own bits
    EXPECT_EQ(canonicalBits(std::numeric_limits<float>::infinity()), 0x7f800000u);
    EXPECT_EQ(canonicalBits(-std::numeric_limits<float>::infinity()), 0xff800000u);
}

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
