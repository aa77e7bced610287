// The core's sine and cosine against MPFR's correctly rounded results on a
// seeded random sample: floats of every exponent (random bits) and floats of
// the generator's own range, [-8, 8], where most angles fall. The check of
// every input is bench/sine_cosine_sweep.cpp; this one runs with the tests.
#include <tarvelin/core/SineCosine.h>
#include <tarvelin/core/SineCosineNear.h>

#include "support/Bits.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace tarvelin::test {
namespace {

using testsupport::bitsOf;
using testsupport::fromBits;

// MPFR at float's precision and exponent range, subnormals included.
class Reference {
public:
    Reference() {
        emin_ = mpfr_get_emin();
        emax_ = mpfr_get_emax();
        mpfr_set_emin(-148);
        mpfr_set_emax(128);
        mpfr_inits2(24, x_, y_, static_cast<mpfr_ptr>(nullptr));
    }
    ~Reference() {
        mpfr_clears(x_, y_, static_cast<mpfr_ptr>(nullptr));
        mpfr_set_emin(emin_);
        mpfr_set_emax(emax_);
    }
    Reference(const Reference&) = delete;
    Reference& operator=(const Reference&) = delete;

    float of(int (*f)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t), float v) {
        mpfr_set_flt(x_, v, MPFR_RNDN);
        const int t = f(y_, x_, MPFR_RNDN);
        mpfr_subnormalize(y_, t, MPFR_RNDN);
        return mpfr_get_flt(y_, MPFR_RNDN);
    }

private:
    mpfr_exp_t emin_, emax_;
    mpfr_t x_, y_;
};

struct Sample {
    const char* name;
    float (*draw)(std::mt19937&);
};

const Sample kSamples[] = {
    {"every exponent", [](std::mt19937& g) { return fromBits(static_cast<uint32_t>(g())); }},
    {"[-8, 8]",
     [](std::mt19937& g) { return std::uniform_real_distribution<float>(-8.0f, 8.0f)(g); }},
};

TEST(SineCosine, MatchesMpfrOnASeededSample) {
    Reference reference;
    for (const Sample& sample : kSamples) {
        std::mt19937 generator(20270102);
        int differences = 0;
        for (int n = 0; n < 400000; ++n) {
            const float x = sample.draw(generator);
            const float s = reference.of(mpfr_sin, x);
            const float c = reference.of(mpfr_cos, x);
            const float ourSine = sine(x);
            const float ourCosine = cosine(x);
            const bool sineSame =
                bitsOf(ourSine) == bitsOf(s) || (std::isnan(s) && std::isnan(ourSine));
            const bool cosineSame =
                bitsOf(ourCosine) == bitsOf(c) || (std::isnan(c) && std::isnan(ourCosine));
            if ((!sineSame || !cosineSame) && ++differences <= 10)
                ADD_FAILURE() << sample.name << ": x = " << std::hexfloat << x << ": sine "
                              << ourSine << " (MPFR " << s << "), cosine " << ourCosine << " (MPFR "
                              << c << ")";
        }
        EXPECT_EQ(differences, 0) << sample.name;
    }
}

// The double each function rounds to float is within 2^-50 of the exact
// value (relative), the margin the table of exceptions rests on: on the
// inputs nearest a multiple of pi/2 in each reduction's range (there the
// reduction cancels most), at the ends of those ranges, and on a sample.
TEST(SineCosine, TheDoubleBeforeRoundingIsWithinTwoToTheMinus50) {
    mpfr_t x, exact, near;
    mpfr_inits2(200, x, exact, near, static_cast<mpfr_ptr>(nullptr));
    std::vector<uint32_t> inputs = {
        0x437ce5f1u,               // 252.89821, the nearest below 2^17 (r about 2^-27.8)
        0x6f79be45u,               // 16367173 × 2^72, the nearest of all (r about 2^-29.8)
        0x3f490fdau, 0x3f490fdbu,  // the ends of the direct range
        0x47ffffffu, 0x48000000u,  // the ends of the double reduction's
        0x7f7fffffu};
    std::mt19937 generator(20270102);
    for (int n = 0; n < 20000; ++n)
        inputs.push_back(static_cast<uint32_t>(generator()) & 0x7f7fffffu);
    int outside = 0;
    for (const uint32_t bits : inputs) {
        const float v = fromBits(bits);
        if (std::isnan(v) || std::isinf(v)) continue;
        mpfr_set_flt(x, v, MPFR_RNDN);
        for (const bool isSine : {true, false}) {
            (isSine ? mpfr_sin : mpfr_cos)(exact, x, MPFR_RNDN);
            mpfr_set_d(near, isSine ? detail::sineNear(v) : detail::cosineNear(v), MPFR_RNDN);
            mpfr_sub(near, near, exact, MPFR_RNDN);
            mpfr_div(near, near, exact, MPFR_RNDN);
            const double error = std::fabs(mpfr_get_d(near, MPFR_RNDN));
            if (!(error <= 0x1p-50) && ++outside <= 10)
                ADD_FAILURE() << (isSine ? "sine" : "cosine") << " of " << std::hexfloat << v
                              << ": relative error " << error;
        }
    }
    mpfr_clears(x, exact, near, static_cast<mpfr_ptr>(nullptr));
    EXPECT_EQ(outside, 0);
}

}  // namespace
}  // namespace tarvelin::test
