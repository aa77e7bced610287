// tarvelin-sine-cosine-sweep: every one of the 2^32 floats through the core's
// sine and cosine, against MPFR's correctly rounded results (precision 24,
// float's exponent range with its subnormals), on every hardware thread.
//
// MPFR is asked once per |x|: sin(-x) = -sin(x) and cos(-x) = cos(x) hold
// exactly for correctly rounded results, and both signs of our functions are
// checked against them. It reports, for each function:
// - the inputs where our result differs from MPFR's (NaN matching any NaN);
//   the exit status is 1 when there is one;
// - the inputs where the double our functions round differs from MPFR's
//   result once rounded to float: the table of exceptions they carry, written
//   as its C++ lines;
// - the inputs whose exact value is nearest a rounding boundary (a point
//   halfway between two floats), in float units of the last place as the
//   double tells it: the hardest cases.
//
//   tarvelin-sine-cosine-sweep [--threads N] [--first BITS --last BITS]
// (--first/--last: a part of the |x| range, as bits in hex, both included)
#include <tarvelin/core/FloatBits.h>
#include <tarvelin/core/SineCosine.h>
#include <tarvelin/core/SineCosineNear.h>

#include <mpfr.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using tarvelin::bitsOf;
using tarvelin::floatOf;

bool same(float a, float b) { return bitsOf(a) == bitsOf(b) || (std::isnan(a) && std::isnan(b)); }

// MPFR's sine and cosine rounded to float, one set of variables per thread
// (MPFR's exponent range is the thread's own).
class Reference {
public:
    Reference() {
        mpfr_set_emin(-148);  // 2^-149 = 0.5 × 2^-148, the least subnormal
        mpfr_set_emax(128);
        mpfr_inits2(24, x_, s_, c_, static_cast<mpfr_ptr>(nullptr));
    }
    ~Reference() {
        mpfr_clears(x_, s_, c_, static_cast<mpfr_ptr>(nullptr));
        mpfr_free_cache();
    }
    Reference(const Reference&) = delete;
    Reference& operator=(const Reference&) = delete;

    void of(float v, float& sine, float& cosine) {
        mpfr_set_flt(x_, v, MPFR_RNDN);
        mpfr_sin_cos(s_, c_, x_, MPFR_RNDN);
        if (std::fabs(v) < 0x1p-120f) {  // a sine that may be subnormal
            const int t = mpfr_sin(s_, x_, MPFR_RNDN);
            mpfr_subnormalize(s_, t, MPFR_RNDN);
        }
        sine = mpfr_get_flt(s_, MPFR_RNDN);
        cosine = mpfr_get_flt(c_, MPFR_RNDN);
    }

private:
    mpfr_t x_, s_, c_;
};

struct Case {
    float x;
    float correct;
    double near;       // the double our function rounds
    double closeness;  // |0.5 - distance of near from correct in float ulps|
};

// How near a rounding boundary the exact value is, as `near` tells it.
double closeness(double near, float correct) {
    if (std::isnan(correct) || std::isinf(correct)) return 1.0;
    const float toward = std::nextafter(correct, near < correct ? -INFINITY : INFINITY);
    const double ulp = std::fabs(static_cast<double>(toward) - static_cast<double>(correct));
    return std::fabs(0.5 - std::fabs(near - static_cast<double>(correct)) / ulp);
}

constexpr std::size_t kHardest = 16;
constexpr std::size_t kListed = 2000;

struct Findings {
    uint64_t checked = 0;
    uint64_t differences = 0;
    std::vector<Case> different;   // the first kListed
    std::vector<Case> misrounded;  // near rounds elsewhere, for |x| only
    std::vector<Case> hardest;     // the kHardest least closeness, for |x| only

    // in order of closeness, ties by input, so that every run lists the same
    static bool harder(const Case& a, const Case& b) {
        return a.closeness != b.closeness ? a.closeness < b.closeness : bitsOf(a.x) < bitsOf(b.x);
    }

    void keepHard(const Case& c) {
        if (hardest.size() == kHardest && !harder(c, hardest.back())) return;
        hardest.insert(std::upper_bound(hardest.begin(), hardest.end(), c, harder), c);
        if (hardest.size() > kHardest) hardest.pop_back();
    }

    void check(float x, float ours, float correct, double near, bool nonNegative) {
        ++checked;
        if (!same(ours, correct)) {
            ++differences;
            if (different.size() < kListed) different.push_back({x, correct, near, 0.0});
        }
        if (!nonNegative || std::isnan(correct)) return;
        const Case c{x, correct, near, closeness(near, correct)};
        if (!same(static_cast<float>(near), correct) && misrounded.size() < kListed)
            misrounded.push_back(c);
        keepHard(c);
    }

    void merge(const Findings& o) {
        checked += o.checked;
        differences += o.differences;
        for (const Case& c : o.different)
            if (different.size() < kListed) different.push_back(c);
        misrounded.insert(misrounded.end(), o.misrounded.begin(), o.misrounded.end());
        for (const Case& c : o.hardest) keepHard(c);
    }
};

void report(const char* name, Findings& f) {
    auto byInput = [](const Case& a, const Case& b) { return bitsOf(a.x) < bitsOf(b.x); };
    std::sort(f.different.begin(), f.different.end(), byInput);
    std::sort(f.misrounded.begin(), f.misrounded.end(), byInput);
    std::printf("%s: %llu differences from MPFR over %llu inputs\n", name,
                static_cast<unsigned long long>(f.differences),
                static_cast<unsigned long long>(f.checked));
    for (const Case& c : f.different)
        std::printf("  differs: x = %a (0x%08x), MPFR %a\n", static_cast<double>(c.x), bitsOf(c.x),
                    static_cast<double>(c.correct));
    std::printf("%s: %zu inputs |x| where the double rounds to another float (the table)\n", name,
                f.misrounded.size());
    for (const Case& c : f.misrounded)
        std::printf("    {0x%08xu, 0x%08xu},  // %a: %a\n", bitsOf(c.x), bitsOf(c.correct),
                    static_cast<double>(c.x), static_cast<double>(c.correct));
    std::printf("%s: the %zu hardest |x| (distance from a boundary in float ulps)\n", name,
                f.hardest.size());
    for (const Case& c : f.hardest)
        std::printf("    {0x%08xu, 0x%08xu},  // %a: %a, %.3g\n", bitsOf(c.x), bitsOf(c.correct),
                    static_cast<double>(c.x), static_cast<double>(c.correct), c.closeness);
}

}  // namespace

int main(int argc, char** argv) {
    unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    uint64_t first = 0;
    uint64_t last = 0x7fffffff;
    for (int a = 1; a + 1 < argc; a += 2) {
        const std::string option = argv[a];
        if (option == "--threads")
            threads = static_cast<unsigned>(std::max(1L, std::strtol(argv[a + 1], nullptr, 10)));
        else if (option == "--first")
            first = std::strtoull(argv[a + 1], nullptr, 16);
        else if (option == "--last")
            last = std::strtoull(argv[a + 1], nullptr, 16);
        else {
            std::fprintf(stderr, "unknown option %s\n", argv[a]);
            return 2;
        }
    }
    if (!mpfr_buildopt_tls_p()) {
        std::fprintf(stderr,
                     "this MPFR keeps its exponent range for all threads; run --threads 1\n");
        if (threads > 1) return 2;
    }
    last = std::min<uint64_t>(last, 0x7fffffff);

    constexpr uint64_t kBlock = 1 << 16;
    std::atomic<uint64_t> next{first};
    std::mutex mutex;
    Findings sine, cosine;
    const auto start = std::chrono::steady_clock::now();
    auto work = [&] {
        Reference reference;
        Findings s, c;
        for (;;) {
            const uint64_t from = next.fetch_add(kBlock);
            if (from > last) break;
            const uint64_t to = std::min(last, from + kBlock - 1);
            for (uint64_t b = from; b <= to; ++b) {
                const float x = floatOf(static_cast<uint32_t>(b));
                float refSine, refCosine;
                reference.of(x, refSine, refCosine);
                s.check(x, tarvelin::sine(x), refSine, tarvelin::detail::sineNear(x), true);
                c.check(x, tarvelin::cosine(x), refCosine, tarvelin::detail::cosineNear(x), true);
                s.check(-x, tarvelin::sine(-x), -refSine, tarvelin::detail::sineNear(-x), false);
                c.check(-x, tarvelin::cosine(-x), refCosine, tarvelin::detail::cosineNear(-x),
                        false);
            }
        }
        const std::lock_guard<std::mutex> lock(mutex);
        sine.merge(s);
        cosine.merge(c);
    };
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
    for (std::thread& t : pool) t.join();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    report("sine", sine);
    report("cosine", cosine);
    std::printf("|x| from 0x%08llx to 0x%08llx, both signs; %.1f s on %u threads\n",
                static_cast<unsigned long long>(first), static_cast<unsigned long long>(last),
                seconds, threads);
    return sine.differences == 0 && cosine.differences == 0 ? 0 : 1;
}
