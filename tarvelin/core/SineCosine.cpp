// The route: an exact argument reduction in integers (|x| minus the nearest
// multiple of pi/2, from the bits of 2/pi), the reduced argument as a pair of
// doubles, Taylor polynomials in double (their error stays near one unit in
// the last place of a double, some 2^-52 of the result), one rounding to
// float. Where that one rounding is not the correct one (the exact value lies
// within the double's error of a point halfway between two floats), a table
// holds the correct result: the check of all 2^32 inputs against MPFR
// (bench/sine_cosine_sweep.cpp) finds those inputs, and as every step is an
// IEEE operation the same inputs need the table on every target.
#include "SineCosine.h"

#include "FloatBits.h"
#include "SineCosineNear.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace tarvelin {
namespace {

// 2^n for n in [-1022, 1023], exactly.
double powerOfTwo(int n) {
    const uint64_t b = static_cast<uint64_t>(1023 + n) << 52;
    double d;
    std::memcpy(&d, &b, sizeof d);
    return d;
}

// The bits of 2/pi after the point, most significant first, behind one word
// of zeros so that the window of a small input can start before the point.
// 288 bits reach past the last one the largest float needs (bit 230) by more
// than the 24 bits of its significand.
constexpr uint32_t kTwoOverPi[] = {0x00000000, 0xa2f9836e, 0x4e441529, 0xfc2757d1, 0xf534ddc0,
                                   0xdb629599, 0x3c439041, 0xfe5163ab, 0xdebbc561, 0xb7246e3a};

// pi/2 as a double and the double nearest its remainder.
constexpr double kHalfPiHigh = 1.5707963267948966;
constexpr double kHalfPiLow = 6.123233995736766e-17;

// The largest |x| (as bits) taken as it stands: the float below pi/4.
constexpr uint32_t kBelowQuarterPi = 0x3f490fda;

struct Pair {
    double high, low;
};

// Dekker's split and exact product: a × b = high + low exactly, without a
// fused multiply-add.
Pair split(double a) {
    const double c = 134217729.0 * a;  // 2^27 + 1
    const double high = c - (c - a);
    return {high, a - high};
}

Pair exactProduct(double a, double b) {
    const double p = a * b;
    const Pair x = split(a);
    const Pair y = split(b);
    return {p, ((x.high * y.high - p) + x.high * y.low + x.low * y.high) + x.low * y.low};
}

// |x| = (4n + quadrant) × pi/2 + r, |r| ≤ pi/4, with r = high + low to some
// 2^-100 of r.
struct Reduced {
    uint32_t quadrant;
    Pair r;
};

// For finite |x| ≥ pi/4 (given as its bits; used from 2^17 on): |x| × 2/pi modulo 4 as a fixed
// point number of 128 bits, 2 before the point, exact but for the 2/pi bits
// past the window (less than 2^-100 of the result).
Reduced reduceLarge(uint32_t absBits) {
    const uint64_t m = (absBits & 0x7fffffu) | 0x800000u;
    // |x| = m × 2^(e - 150); |x| × 2/pi / 4 = m × 2^s × 2/pi with s as below,
    // whose fraction is that of m × (the 128 bits of 2/pi from bit s + 1).
    const int s = static_cast<int>(absBits >> 23) - 152;
    const int first = s + 32;  // bit s + 1 of 2/pi, counted from 0 in the table
    const int word = first / 32;
    const int shift = first % 32;
    uint32_t window[4];
    for (int j = 0; j < 4; ++j) {
        const uint64_t two =
            (static_cast<uint64_t>(kTwoOverPi[word + j]) << 32) | kTwoOverPi[word + j + 1];
        window[j] = static_cast<uint32_t>(two >> (32 - shift));
    }
    // m × window modulo 2^128: the fraction of |x| × 2/pi / 4
    uint32_t f[4];
    uint64_t carry = 0;
    for (int j = 3; j >= 0; --j) {
        const uint64_t p = m * window[j] + carry;
        f[j] = static_cast<uint32_t>(p);
        carry = p >> 32;
    }
    uint64_t high = (static_cast<uint64_t>(f[0]) << 32) | f[1];
    uint64_t low = (static_cast<uint64_t>(f[2]) << 32) | f[3];

    // the nearest quarter: plus an eighth, the top two bits are the quadrant,
    // and the rest less an eighth is the reduced argument over 2^126
    high += uint64_t{1} << 61;
    Reduced out;
    out.quadrant = static_cast<uint32_t>(high >> 62);
    high = (high & ((uint64_t{1} << 62) - 1)) - (uint64_t{1} << 61);
    const bool negative = (high >> 63) != 0;
    if (negative) {
        low = ~low + 1;
        high = ~high + (low == 0 ? 1 : 0);
    }
    if (high == 0 && low == 0) {  // no float is a multiple of pi/2; kept total
        out.r = {0.0, 0.0};
        return out;
    }
    // normalised, the top 53 bits and the next 53 are two exact doubles
    int zeros = 0;
    if (high == 0) {
        high = low;
        low = 0;
        zeros = 64;
    }
    for (int step = 32; step > 0; step /= 2) {
        if ((high >> (64 - step)) == 0) {
            high = (high << step) | (low >> (64 - step));
            low <<= step;
            zeros += step;
        }
    }
    const auto top = static_cast<int64_t>(high >> 11);
    const auto next = static_cast<int64_t>(((high & 0x7ffu) << 42) | (low >> 22));
    const double qHigh = static_cast<double>(top) * powerOfTwo(-51 - zeros);
    const double qLow = static_cast<double>(next) * powerOfTwo(-104 - zeros);

    // r = q × pi/2 as a pair
    const Pair p = exactProduct(qHigh, kHalfPiHigh);
    const double e = p.low + (qHigh * kHalfPiLow + qLow * kHalfPiHigh);
    const double rHigh = p.high + e;
    const double rLow = e - (rHigh - p.high);
    out.r = negative ? Pair{-rHigh, -rLow} : Pair{rHigh, rLow};
    return out;
}

// For pi/4 ≤ |x| < 2^17 (given as its bits), the same in double alone
// (Cody and Waite): pi/2 in three parts, the first two short enough that k
// times each is exact for k < 2^17, the third the double nearest the rest.
// |x| - k × part one is exact (the two are within a factor of two); the
// rest carries its rounding errors, some 2^-106 of pi/2 in all, while r is
// never below 2^-27.8 here
// (252.89821 is nearest a multiple).
constexpr uint32_t kModerateEnd = 0x48000000;  // 2^17
constexpr double kTwoOverPiDouble = 0.6366197723675814;
constexpr double kHalfPiPart1 = 1.5707963267923333;      // 36 bits
constexpr double kHalfPiPart2 = 2.5633441512663184e-12;  // 33 bits
constexpr double kHalfPiPart3 = 3.2820035428735005e-22;

Reduced reduceModerate(uint32_t absBits) {
    const double x = static_cast<double>(floatOf(absBits));
    // the integer nearest x × 2/pi (one off near a half is as good: |r|
    // stays within the polynomials' reach), by the 1.5 × 2^52 shift
    const double k = (x * kTwoOverPiDouble + 0x1.8p52) - 0x1.8p52;
    const double t = x - k * kHalfPiPart1;
    const double p2 = k * kHalfPiPart2;
    // t - p2 = s + e exactly (Knuth's two-sum)
    const double s = t - p2;
    const double tBack = s + p2;
    const double e = (t - tBack) - (p2 + (s - tBack));
    const double tail = e - k * kHalfPiPart3;
    const double rHigh = s + tail;
    const double rLow = tail - (rHigh - s);
    return {static_cast<uint32_t>(static_cast<int32_t>(k)) & 3u, {rHigh, rLow}};
}

Reduced reduce(uint32_t absBits) {
    if (absBits <= kBelowQuarterPi) return {0, {static_cast<double>(floatOf(absBits)), 0.0}};
    if (absBits < kModerateEnd) return reduceModerate(absBits);
    return reduceLarge(absBits);
}

// sin(high + low) for |high + low| ≤ pi/4: Taylor to the 17th power (its
// remainder is below 2^-60 of the result), the low part through its
// derivative.
double sinOfReduced(Pair r) {
    const double z = r.high * r.high;
    const double z2 = z * z;
    // Estrin's order: the pairs, then the pairs of pairs (a shorter chain
    // than Horner's, as accurate here)
    const double a0 = -0.16666666666666666 + 0.008333333333333333 * z;
    const double a1 = -0.0001984126984126984 + 2.7557319223985893e-06 * z;
    const double a2 = -2.505210838544172e-08 + 1.6059043836821613e-10 * z;
    const double a3 = -7.647163731819816e-13 + 2.8114572543455206e-15 * z;
    const double p = (a0 + a1 * z2) + (a2 + a3 * z2) * (z2 * z2);
    return r.high + ((r.high * z) * p + r.low * (1.0 - 0.5 * z));
}

// cos(high + low) for |high + low| ≤ pi/4: Taylor to the 16th power; 1 - z/2
// is carried with its rounding error, as it is most of the result.
double cosOfReduced(Pair r) {
    const Pair square = exactProduct(r.high, r.high);
    const double z = square.high;
    const double z2 = z * z;
    const double a0 = 0.041666666666666664 - 0.001388888888888889 * z;
    const double a1 = 2.48015873015873e-05 - 2.755731922398589e-07 * z;
    const double a2 = 2.08767569878681e-09 - 1.1470745597729725e-11 * z;
    const double q = (a0 + a1 * z2) + (a2 + 4.779477332387385e-14 * z2) * (z2 * z2);
    const double w = 1.0 - 0.5 * z;
    const double wError = (1.0 - w) - 0.5 * z;  // exact: 1 - z/2 = w + wError
    return w + ((wError - 0.5 * square.low) + (z2 * q - r.high * r.low));
}

// The inputs (|x| as bits, in order) where the double above rounds to the
// wrong float, with the correct result for |x|: all of them, as the check of
// every input finds them. Each exact value lies within some 2^-29 of a float
// unit of the last place from a boundary.
struct Exception {
    uint32_t absInput;
    uint32_t result;
};
constexpr Exception kSineExceptions[] = {
    {0x46199998u, 0xbeb1fa5du},  // 0x1.33333p+13: -0x1.63f4bap-2
};
constexpr Exception kCosineExceptions[] = {
    {0x5f18b878u, 0x3f7f14bbu},  // 0x1.3170fp+63: 0x1.fe2976p-1
    {0x6115cb11u, 0x3f78142fu},  // 0x1.2b9622p+67: 0x1.f0285ep-1
};

template <std::size_t N>
const Exception* findException(const Exception (&table)[N], uint32_t absBits) {
    const Exception* end = table + N;
    const Exception* at = std::lower_bound(
        table, end, absBits, [](const Exception& e, uint32_t bits) { return e.absInput < bits; });
    return at != end && at->absInput == absBits ? at : nullptr;
}

// sin |x| and cos |x| in double, from one reduction: by quadrant, (sin r,
// cos r), (cos r, -sin r), (-sin r, -cos r), (-cos r, sin r).
struct Near {
    double sine, cosine;
};

Near nearOfAbsolute(uint32_t absBits) {
    const Reduced red = reduce(absBits);
    const double s = sinOfReduced(red.r);
    const double c = cosOfReduced(red.r);
    switch (red.quadrant) {
        case 0:
            return {s, c};
        case 1:
            return {c, -s};
        case 2:
            return {-s, -c};
        default:
            return {-c, s};
    }
}

float rounded(double near, const Exception* exception) {
    return exception != nullptr ? floatOf(exception->result) : static_cast<float>(near);
}

}  // namespace

namespace detail {

double sineNear(float x) {
    const uint32_t bits = bitsOf(x);
    const uint32_t absBits = bits & 0x7fffffffu;
    if (absBits >= 0x7f800000u) return static_cast<double>(x - x);  // NaN, ±inf: NaN
    const double v = nearOfAbsolute(absBits).sine;
    return (bits >> 31) != 0 ? -v : v;
}

double cosineNear(float x) {
    const uint32_t absBits = bitsOf(x) & 0x7fffffffu;
    if (absBits >= 0x7f800000u) return static_cast<double>(x - x);
    return nearOfAbsolute(absBits).cosine;
}

}  // namespace detail

SineCosine sineCosine(float x) {
    const uint32_t bits = bitsOf(x);
    const uint32_t absBits = bits & 0x7fffffffu;
    if (absBits >= 0x7f800000u) return {x - x, x - x};  // NaN, ±inf: NaN
    const Near near = nearOfAbsolute(absBits);
    const float s = rounded(near.sine, findException(kSineExceptions, absBits));
    const float c = rounded(near.cosine, findException(kCosineExceptions, absBits));
    return {(bits >> 31) != 0 ? -s : s, c};
}

float sine(float x) { return sineCosine(x).sine; }
float cosine(float x) { return sineCosine(x).cosine; }

}  // namespace tarvelin
