// The core's sine and cosine on the inputs where a correctly rounded result
// is hardest to get, each with MPFR's correctly rounded value: the exact
// value nearest a point halfway between two floats (as the check of every
// input, bench/sine_cosine_sweep.cpp, found them: within 2^-28 of a float
// unit in the last place, some where the double our route rounds lies on
// that point itself, the few its table mends among them), the input
// nearest a multiple of pi/2 (its reduction loses 30 bits), the largest
// float, subnormals and zeros. Each input with both signs: sine is odd and
// cosine even, exactly.
#include <tarvelin/core/SineCosine.h>

#include "support/Bits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace tarvelin::test {
namespace {

using testsupport::bitsOf;
using testsupport::fromBits;

struct Known {
    uint32_t x;         // |x|, as bits
    uint32_t expected;  // MPFR's result for |x|, as bits
};

// nearest a rounding boundary: the double rounded lies on it (0), or within
// 2^-28 of a float unit of it
const Known kHardestSines[] = {
    {0x73243f06u, 0x3e943a84u},  // 0x1.487e0cp+103, 0
    {0x46199998u, 0xbeb1fa5du},  // 0x1.33333p+13, 0, in the table
    {0x55cafb2au, 0xbf7e7a17u},  // 0x1.95f654p+44
    {0x5f208d82u, 0x3f2c7688u},  // 0x1.411b04p+63
    {0x67a9242bu, 0xbf7fab81u},  // 0x1.524856p+80
    {0x4371ade3u, 0x3e62da56u},  // 0x1.e35bc6p+7
    {0x3ef3830fu, 0x3eea6f45u},  // 0x1.e7061ep-2, the hardest below pi/4
    {0x5dadd689u, 0xbf74fc9eu},  // 0x1.5bad12p+60
    {0x45a8abb3u, 0x3e51ade2u},  // 0x1.515766p+12
    {0x653cee8fu, 0x3f30df39u},  // 0x1.79dd1ep+75
    {0x7a817b08u, 0x3e1b493eu},  // 0x1.02f61p+118
    {0x7a5aacdbu, 0x3eda83bbu},  // 0x1.b559b6p+117
    {0x61dfc847u, 0xbf0094dfu},  // 0x1.bf908ep+68
    {0x6d734599u, 0xbf5b5135u},  // 0x1.e68b32p+91
    {0x79d1f6d3u, 0xbf7a88eeu},  // 0x1.a3eda6p+116
    {0x4fb56937u, 0xbf7ffcb7u},  // 0x1.6ad26ep+32
    {0x6446cec0u, 0xbf6995bdu},  // 0x1.8d9d8p+73
};

const Known kHardestCosines[] = {
    {0x5f18b878u, 0x3f7f14bbu},  // 0x1.3170fp+63, 0, in the table
    {0x7a4b1a27u, 0x3f7c54dau},  // 0x1.96344ep+117, 0
    {0x6115cb11u, 0x3f78142fu},  // 0x1.2b9622p+67, 0, in the table
    {0x59443c0au, 0x3f425f62u},  // 0x1.887814p+51, 0
    {0x55e5235du, 0xbe83c11au},  // 0x1.ca46bap+44
    {0x61703976u, 0x3edacc56u},  // 0x1.e072ecp+67
    {0x7908cd73u, 0x3f798bb5u},  // 0x1.119ae6p+115
    {0x3c107fe6u, 0x3f7ffd74u},  // 0x1.20ffccp-7
    {0x5922aa80u, 0x3f08aebfu},  // 0x1.4555p+51
    {0x39800000u, 0x3f800000u},  // 2^-12: 1 - 2^-25 and a little more
    {0x3a544395u, 0x3f7ffffbu},  // 0x1.a8872ap-11
    {0x424790ceu, 0x3f6e4c01u},  // 0x1.8f219cp+5
    {0x42378db8u, 0xbea87a07u},  // 0x1.6f1b7p+5
    {0x7a38ab34u, 0x3f7b3195u},  // 0x1.715668p+117
    {0x4a01dca4u, 0x3f30b318u},  // 0x1.03b948p+21
    {0x52d9d3feu, 0xbf5e187bu},  // 0x1.b3a7fcp+38
};

// the reduction's extremes and the ends of the range: |x|, sin |x|, cos |x|
struct Special {
    const char* what;
    uint32_t x, sine, cosine;
};
const Special kSpecials[] = {
    {"zero", 0x00000000u, 0x00000000u, 0x3f800000u},
    {"least subnormal", 0x00000001u, 0x00000001u, 0x3f800000u},
    {"greatest subnormal", 0x007fffffu, 0x007fffffu, 0x3f800000u},
    {"least normal", 0x00800000u, 0x00800000u, 0x3f800000u},
    {"below pi/4, taken as it is", 0x3f490fdau, 0x3f3504f3u, 0x3f3504f4u},
    {"pi/4 rounded up, reduced", 0x3f490fdbu, 0x3f3504f3u, 0x3f3504f3u},
    {"pi/2 rounded", 0x3fc90fdbu, 0x3f800000u, 0xb33bbd2eu},
    {"pi rounded", 0x40490fdbu, 0xb3bbbd2eu, 0xbf800000u},
    {"2 pi rounded", 0x40c90fdbu, 0x343bbd2eu, 0x3f800000u},
    {"2^24", 0x4b800000u, 0xbf47917cu, 0x3f2056b4u},
    {"2^64", 0x5f800000u, 0x3cc151aau, 0xbf7fedc0u},
    {"16367173 × 2^72, nearest a multiple of pi/2", 0x6f79be45u, 0x3f800000u, 0xb0ddeea9u},
    {"greatest float", 0x7f7fffffu, 0xbf0599b3u, 0x3f5a5f96u},
};

// f(x) and f(-x) against the expected result for |x|
void expectBothSigns(float (*f)(float), bool odd, uint32_t x, uint32_t expected, const char* what) {
    const float positive = fromBits(x);
    const float negative = -positive;
    const float expectedNegative = odd ? -fromBits(expected) : fromBits(expected);
    EXPECT_EQ(bitsOf(f(positive)), expected) << what << " " << std::hexfloat << positive;
    EXPECT_EQ(bitsOf(f(negative)), bitsOf(expectedNegative))
        << what << " " << std::hexfloat << negative;
}

TEST(SineCosine, HardestInputsGiveTheCorrectlyRoundedResult) {
    for (const Known& k : kHardestSines) expectBothSigns(sine, true, k.x, k.expected, "sine");
    for (const Known& k : kHardestCosines)
        expectBothSigns(cosine, false, k.x, k.expected, "cosine");
}

TEST(SineCosine, ExtremesOfTheReductionAndTheRange) {
    for (const Special& s : kSpecials) {
        expectBothSigns(sine, true, s.x, s.sine, s.what);
        expectBothSigns(cosine, false, s.x, s.cosine, s.what);
    }
}

TEST(SineCosine, NaNAndInfinitiesGiveNaN) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nans[] = {std::numeric_limits<float>::quiet_NaN(), fromBits(0x7f800001u),
                          fromBits(0xffffffffu)};
    for (const float x : {inf, -inf, nans[0], nans[1], nans[2]}) {
        EXPECT_TRUE(std::isnan(sine(x))) << x;
        EXPECT_TRUE(std::isnan(cosine(x))) << x;
    }
}

}  // namespace
}  // namespace tarvelin::test
