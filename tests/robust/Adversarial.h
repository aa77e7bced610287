// What the property drivers feed the node: a deterministic random source
// and input values chosen to hurt (NaN, infinities, signed zeros, subnormals,
// huge and negative delays and apertures, every width of numDiv), mixed with
// ordinary ones so that trees do grow, settle and shrink.
//
// Same seed, same sequence, on every platform: the generator is SplitMix64
// and every choice is made from its raw bits, not by <random>'s
// distributions, whose results differ between standard libraries.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace tarvelin::robust {

class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}

    uint64_t next() {
        uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // 0 .. n-1 (n > 0); the small bias of the modulo does not matter here
    uint64_t below(uint64_t n) { return next() % n; }
    bool chance(double p) { return unit() < p; }
    // [0, 1)
    double unit() { return static_cast<double>(next() >> 11) * 0x1p-53; }
    double between(double lo, double hi) { return lo + (hi - lo) * unit(); }

private:
    uint64_t state_;
};

inline double bitsToDouble(uint64_t b) {
    double d;
    std::memcpy(&d, &b, sizeof d);
    return d;
}

// A double that hurts: the IEEE specials, the values where the node's
// arithmetic changes behaviour, or any bit pattern at all.
inline double nastyReal(Random& r) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    static const double table[] = {
        std::numeric_limits<double>::quiet_NaN(),
        -std::numeric_limits<double>::quiet_NaN(),
        inf,
        -inf,
        0.0,
        -0.0,
        std::numeric_limits<double>::denorm_min(),
        -std::numeric_limits<double>::denorm_min(),
        std::numeric_limits<double>::min() / 4,  // subnormal double
        0x1p-140,                                // subnormal once rounded to float
        std::numeric_limits<double>::max(),
        -std::numeric_limits<double>::max(),
        3.5e38,  // beyond float: inf once rounded
        -3.5e38,
        1e30,
        -1e30,
        -0.1,           // delay 0
        -0.1000000001,  // delay just below 0
        0.9,            // delay exactly 1
        1.9,            // delay exactly 2
        2.0,            // delay 2.1: values stop below 1
        0x1p25,         // no shrink step moves 1.0
        -1.0,
        1.5707963267948966,  // a right angle
        3.141592653589793,
        -3.141592653589793,
        6.283185307179586,
    };
    constexpr uint64_t n = sizeof table / sizeof table[0];
    switch (r.below(4)) {
        case 0:
        case 1:
            return table[r.below(n)];
        case 2:
            return bitsToDouble(r.next());  // any pattern, NaN payloads included
        default:
            return r.between(-1e6, 1e6);
    }
}

// A delay the tree can grow with: ordinary values, the exact ones, and some
// that keep it regenerating or never finish a shrink.
inline double growingDelay(Random& r) {
    static const double table[] = {0.9, 1.0, 1.9, 2.0, 3.0, 10.0, -0.05, 0.0, 0.5};
    if (r.chance(0.5)) return table[r.below(sizeof table / sizeof table[0])];
    return r.between(-0.09, 12.0);
}

inline double ordinaryAperture(Random& r) { return r.between(-7.0, 7.0); }

// numDiv across all 64 bits: the clamp, and the widths a careless conversion
// would wrap (2^31, 2^32, 2^63, 2^64 - 1).
inline uint64_t nastyCount(Random& r) {
    static const uint64_t table[] = {0,
                                     1,
                                     2,
                                     3,
                                     4,
                                     5,
                                     255,
                                     256,
                                     0x7fffffffull,
                                     0x80000000ull,
                                     0xffffffffull,
                                     0x100000000ull,
                                     0x100000001ull,
                                     0x100000003ull,
                                     0x7fffffffffffffffull,
                                     0x8000000000000000ull,
                                     0xfffffffffffffffdull,
                                     0xfffffffffffffffeull,
                                     0xffffffffffffffffull};
    switch (r.below(4)) {
        case 0:
        case 1:
            return r.below(5);  // mostly 0 to 4
        case 2:
            return table[r.below(sizeof table / sizeof table[0])];
        default:
            return r.next();
    }
}

// A driver's command line: --seed N (0x... too), --executions N, and
// --trace FILE where the driver writes one. The count is then multiplied by
// TARVELIN_ROBUST_SCALE (a positive number) when set. -h or --help prints
// `usage` and exits 0; anything else, or a number that does not read whole,
// exits 2 with the reason and the usage.
struct Options {
    uint64_t seed = 0, executions = 0;
    std::string trace;
};

inline Options readOptions(int argc, char** argv, const char* usage, Options o, bool traces) {
    auto refuse = [&](const std::string& why) {
        std::fprintf(stderr, "%s: %s\n%s", argv[0], why.c_str(), usage);
        std::exit(2);
    };
    auto number = [&](const std::string& name, const char* text, int base) {
        char* end = nullptr;
        errno = 0;
        const uint64_t v = std::strtoull(text, &end, base);
        if (*text < '0' || *text > '9' || *end != '\0' || errno != 0)
            refuse(name + ": '" + text + "' is not an unsigned number");
        return v;
    };
    for (int k = 1; k < argc; ++k) {
        const std::string a = argv[k];
        if (a == "-h" || a == "--help") {
            std::fputs(usage, stdout);
            std::exit(0);
        }
        const bool known = a == "--seed" || a == "--executions" || (traces && a == "--trace");
        if (!known) refuse("unknown option '" + a + "'");
        if (k + 1 == argc) refuse(a + " needs a value");
        const char* value = argv[++k];
        if (a == "--seed") o.seed = number(a, value, 0);
        if (a == "--executions") o.executions = number(a, value, 10);
        if (a == "--trace") o.trace = value;
    }
    if (const char* scale = std::getenv("TARVELIN_ROBUST_SCALE")) {
        const double f = std::strtod(scale, nullptr);
        if (f > 0) o.executions = static_cast<uint64_t>(static_cast<double>(o.executions) * f);
    }
    return o;
}

}  // namespace tarvelin::robust
