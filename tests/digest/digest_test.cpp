// The digest of a list: FNV-1a over little-endian binary32 bits, -0 as +0,
// NaN as 7fc00000.
#include <tarvelin/digest/Digest.h>

#include "support/Bits.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>

namespace tarvelin {
namespace {

using testsupport::fromBits;

TEST(Digest, Fnv1aKnownVectors) {
    // the published FNV-1a 64-bit test vectors
    const std::pair<std::string, uint64_t> cases[] = {{"", 0xcbf29ce484222325ull},
                                                      {"a", 0xaf63dc4c8601ec8cull},
                                                      {"foobar", 0x85944171f73967e8ull}};
    for (const auto& [text, want] : cases) EXPECT_EQ(fnv1a(text.data(), text.size()), want) << text;
}

TEST(Digest, DigestHashesLittleEndianBitsInEntryOrder) {
    EXPECT_EQ(digest(Snapshot{}), 0xcbf29ce484222325ull);
    // 1.0f is 3f800000, -2.5f is c0200000: bytes written out by hand
    const Snapshot s = {{1.0f, -2.5f, 0.0f, 1.0f}};
    const unsigned char bytes[] = {0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x20, 0xc0,
                                   0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3f};
    EXPECT_EQ(digest(s), fnv1a(bytes, sizeof bytes));
    // order matters: swapping two entries changes the digest
    const Snapshot ab = {{1, 2, 3, 1}, {4, 5, 6, 1}}, ba = {{4, 5, 6, 1}, {1, 2, 3, 1}};
    EXPECT_NE(digest(ab), digest(ba));
}

TEST(Digest, SignedZeroAndEveryNanHashAlike) {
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

}  // namespace
}  // namespace tarvelin
