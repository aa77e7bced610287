// The port table and the text of port values: what every front end makes its
// ports, its timeline fields and its protocol keys from.
#include <tarvelin/core/PortText.h>
#include <tarvelin/core/Ports.h>

#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace tarvelin {
namespace {

// Copies the representation, so a comparison tells -0.0 from 0.0, which == calls equal.
uint64_t bits(double d) {
    uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

TEST(Ports, TableInPortOrderWithTheDefaultTreesInputs) {
    const char* keys[] = {"input_addLevel", "input_removeLevel", "input_aperture",
                          "input_delay",    "input_numDiv",      "output_struct"};
    const char* shown[] = {"addLevel",  "removeLevel", "aperture",
                           "growDelay", "numDiv",      "vertices"};
    // every control's range and step, as the panels, the live page and the
    // add-on show them: aperture half a turn either way, numDiv up to the
    // node's three children
    const double pi = 3.141592653589793;
    const double ranges[][3] = {{0, 1, 0},     {0, 1, 0}, {-pi, pi, 0.001},
                                {0, 10, 0.01}, {0, 3, 1}, {0, 0, 0}};
    ASSERT_EQ(kPortCount, 6u);
    for (std::size_t k = 0; k < kPortCount; ++k) {
        EXPECT_STREQ(kPorts[k].key, keys[k]);
        EXPECT_STREQ(kPorts[k].displayName, shown[k]);
        EXPECT_EQ(kPorts[k].kind == PortKind::structure, k == kOutputPort) << keys[k];
        EXPECT_EQ(kPorts[k].minimum, ranges[k][0]) << keys[k];
        EXPECT_EQ(kPorts[k].maximum, ranges[k][1]) << keys[k];
        EXPECT_EQ(kPorts[k].step, ranges[k][2]) << keys[k];
        EXPECT_LE(kPorts[k].minimum, kPorts[k].defaultValue) << keys[k];
        EXPECT_LE(kPorts[k].defaultValue, kPorts[k].maximum) << keys[k];
        EXPECT_EQ(kPorts[k].step == 0, kPorts[k].kind == PortKind::boolean || k == kOutputPort);
    }
    // the tree grow draws and a page starts from
    EXPECT_FALSE(kDefaultInputs.addLevel);
    EXPECT_FALSE(kDefaultInputs.removeLevel);
    EXPECT_EQ(kDefaultInputs.aperture, 0.5);
    EXPECT_EQ(kDefaultInputs.delay, 1.0);
    EXPECT_EQ(kDefaultInputs.numDiv, 3u);
}

TEST(Ports, KeysAndHookNamesFoundExactly) {
    for (std::size_t k = 0; k < kInputPortCount; ++k)
        EXPECT_EQ(findInputPort(kPorts[k].key), &kPorts[k]);
    // Near misses: the output's key, the empty text, a changed case, a trailing space and a
    // display name. The lookup neither trims nor folds case, and it never hands out the output
    // port as an input.
    for (const char* other : {"output_struct", "", "Input_addLevel", "input_addLevel ", "addLevel"})
        EXPECT_EQ(findInputPort(other), nullptr) << "'" << other << "'";
    for (const HookName& h : kHooks) {
        Hook found = Hook::stop;
        EXPECT_TRUE(findHook(h.name, &found));
        EXPECT_EQ(found, h.hook);
        EXPECT_STREQ(hookName(h.hook), h.name);
    }
    // Starts from a valid hook and is shared by all four lookups, so a failed lookup that wrote to
    // its result would show as a change from enable.
    Hook untouched = Hook::enable;
    for (const char* other : {"Start", "", "start ", "execute"}) {
        EXPECT_FALSE(findHook(other, &untouched)) << "'" << other << "'";
        EXPECT_EQ(untouched, Hook::enable);
    }
}

// Every value written reads back to the same bits (a NaN as a NaN), in any
// process locale.
TEST(PortText, WrittenValuesReadBackExactly) {
    // The hard cases for a text form: a signed zero, 0.1 with no finite binary form, the subnormal
    // 1e-310, the lowest finite double, both infinities, and the largest double below 0.25, whose
    // significand bits are all ones.
    const double reals[] = {0.5,
                            -0.0,
                            0.1,
                            1e-310,
                            -1.7976931348623157e308,
                            std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(),
                            0x1.fffffffffffffp-3};
    const uint64_t counts[] = {0, 3, 18446744073709551615ull};
    // setlocale returns null and changes nothing when the locale is not installed. The test then
    // runs in the locale already set and still checks the round trip.
    const char* locale = std::setlocale(LC_ALL, "de_DE.UTF-8");  // a decimal comma, if installed
    const PortReader reader;
    // The two real ports. Each table row names its field by a pointer to member, so in.*p->real
    // reaches aperture or delay with the same code.
    for (const Port* p : {&kPorts[2], &kPorts[3]}) {
        for (double v : reals) {
            FrameInputs in, back;
            in.*p->real = v;
            const std::string text = writePort(*p, in);
            std::string why;
            ASSERT_TRUE(reader.read(*p, text, &back, &why)) << text << ": " << why;
            EXPECT_EQ(bits(back.*p->real), bits(v)) << text;
        }
        FrameInputs in, back;
        // NaN goes apart from the loop above because the text "nan" carries no payload, so its
        // bits need not come back the same.
        in.*p->real = std::nan("");
        std::string why;
        EXPECT_EQ(writePort(*p, in), "nan");
        ASSERT_TRUE(reader.read(*p, "nan", &back, &why));
        EXPECT_TRUE(std::isnan(back.*p->real));
    }
    for (uint64_t v : counts) {
        FrameInputs in, back;
        in.numDiv = v;
        std::string why;
        ASSERT_TRUE(reader.read(kPorts[4], writePort(kPorts[4], in), &back, &why)) << why;
        EXPECT_EQ(back.numDiv, v);
    }
    for (bool v : {false, true}) {
        FrameInputs in, back;
        in.removeLevel = v;
        // Starts from the opposite value, so a reader that reports success without writing cannot
        // pass.
        back.removeLevel = !v;
        std::string why;
        EXPECT_EQ(writePort(kPorts[1], in), v ? "1" : "0");
        ASSERT_TRUE(reader.read(kPorts[1], writePort(kPorts[1], in), &back, &why));
        EXPECT_EQ(back.removeLevel, v);
    }
    // The locale belongs to the whole process, so tests that run later would otherwise inherit the
    // decimal comma.
    if (locale != nullptr) std::setlocale(LC_ALL, "C");
}

// Fields at the edges of reading: each read to the double the compiler makes
// of the same literal (rounded once, ties to even), or refused as strtod's
// whole-field read refuses it.
TEST(PortText, ReadsTrickyFieldsToTheNearestDouble) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* field;
        double value;
    } read[] = {
        {"0.1", 0.1},
        {"+.5", 0.5},
        {"5.", 5.0},
        {"-0", -0.0},
        {"1E+2", 100.0},
        {"2.2250738585072011e-308",
         2.2250738585072011e-308},         // the largest subnormal's neighbourhood
        {"2.4703282292062327e-324", 0.0},  // just under half the smallest: 0
        {"2.4703282292062328e-324", 4.9406564584124654e-324},  // just over: the smallest
        {"1.7976931348623158e308", 1.7976931348623157e308},    // rounds down to the largest
        {"1.7976931348623159e308", inf},                       // and past it, up to inf
        {"1e400", inf},
        {"1e-400", 0.0},
        {"9007199254740993", 9007199254740992.0},  // 2^53 + 1: a tie, to even
        {"9007199254740995", 9007199254740996.0},
        // halfway between 0.3 and the double above it, to even; and just below
        {"0.3000000000000000166533453693773481063544750213623046875", 0.30000000000000004},
        {"0.30000000000000001665334536937734810635447502136230468749999", 0.3},
        {"-0x1p-2", -0.25},
        {"0X1.8P1", 3.0},
        {"0x.8", 0.5},
        {"0xA", 10.0},
        {"0x1.fffffffffffff8p0", 2.0},  // halfway, to even: up
        {"0x1.fffffffffffff7ffp0", 0x1.fffffffffffffp0},
        {"0x1.000000000000080000000001p0", 0x1.0000000000001p0},  // a far bit breaks the tie
        {"0x1p-1074", 0x1p-1074},
        {"0x1p-1075", 0.0},  // halfway to the smallest subnormal, to even
        {"0x1.8p-1075", 0x1p-1074},
        {"0x1.fffffffffffffp-1023", 0x1.fffffffffffffp-1023},  // a subnormal, bits dropped exactly
        {"0x1.fffffffffffffp1023", 0x1.fffffffffffffp1023},
        {"0x1p1024", inf},
        {"0x1p-99999999999999999999", 0.0},
        {"0x0.0000000000000000000000001p100", 0x1p0},
        {"0x123456789abcdef0123p-72", 0x123456789abcdef0123p-72},
        {"inf", inf},
        {"-Infinity", -inf},
    };
    for (const auto& c : read) {
        double v = 7;
        std::string why;
        ASSERT_TRUE(parseReal(c.field, &v, &why)) << c.field << ": " << why;
        EXPECT_EQ(bits(v), bits(c.value)) << c.field;
    }
    for (const char* field : {"nan", "-NaN", "nan(chars_1)"}) {
        double v = 0;
        std::string why;
        EXPECT_TRUE(parseReal(field, &v, &why) && std::isnan(v)) << field;
    }
    for (const char* field :
         {"",    "+",    "-",     ".",    "+-1",  "--1",     "1e", "1e+", "0x",  "0x.",
          "0xg", "0x1p", "0x1p+", "1.5.", "nan(", "infinit", "1 ", "1\n", "0b1", "1,5"}) {
        double v = 7;
        std::string why;
        EXPECT_FALSE(parseReal(field, &v, &why)) << "'" << field << "'";
        EXPECT_EQ(v, 7);
    }
}

// The shortest text that reads back, fixed or scientific, whichever is
// shorter, fixed on a tie; an integer written fixed shows all its digits.
TEST(PortText, WritesTheShortestFormThatReadsBack) {
    const struct {
        double value;
        const char* text;
    } written[] = {
        {0.1, "0.1"},
        {-0.0, "-0"},
        {100, "100"},
        {123456, "123456"},
        {1e15, "1e+15"},
        {1e-4, "1e-04"},
        {1.5e-3, "0.0015"},
        {1e-300, "1e-300"},
        {0.30000000000000004, "0.30000000000000004"},
        {4.9406564584124654e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {12345678901234567890.0, "12345678901234567168"},
        {-2.5e-7, "-2.5e-07"},
        {0x1p-1022, "2.2250738585072014e-308"},
    };
    for (const auto& c : written) EXPECT_EQ(formatReal(c.value), c.text);
#if defined(__cpp_lib_to_chars)
    // where the C++ library has it, the same bytes as to_chars over many values
    std::mt19937_64 random(24);
    for (int k = 0; k < 200000; ++k) {
        uint64_t b = random();
        if (k % 2)
            b = (b & 0x800fffffffffffffull) | ((0x3c0ull + b % 0x80) << 52);  // 1e-19 to 1e19
        double v;
        std::memcpy(&v, &b, sizeof v);
        if (!std::isfinite(v)) continue;
        char buf[40];
        const auto r = std::to_chars(buf, buf + sizeof buf, v);
        ASSERT_EQ(formatReal(v), std::string(buf, r.ptr)) << b;
    }
#endif
}

// A float's own shortest digits (what CSV writes), where the C++ library has
// no to_chars of a float too: the taper's 0.70710677, not its double's
// 0.7071067690849304, and a NaN's sign kept.
TEST(PortText, WritesAFloatsShortestFormAsToCharsDoes) {
    const struct {
        float value;
        const char* text;
    } written[] = {
        {0.70710677f, "0.70710677"},
        {0.1f, "0.1"},
        {-0.0f, "-0"},
        {1e-5f, "1e-05"},
        {1e8f, "1e+08"},
        {123456.0f, "123456"},
        {16777216.0f, "16777216"},
        {3.4028235e38f, "3.4028235e+38"},
        {1e-45f, "1e-45"},
        {0x1p-126f, "1.1754944e-38"},
        {std::numeric_limits<float>::infinity(), "inf"},
        {-std::numeric_limits<float>::infinity(), "-inf"},
        {std::numeric_limits<float>::quiet_NaN(), "nan"},
        {-std::numeric_limits<float>::quiet_NaN(), "-nan"},
    };
    for (const auto& c : written) EXPECT_EQ(formatFloat(c.value), c.text);
#if defined(__cpp_lib_to_chars)
    std::mt19937 random(25);
    for (int k = 0; k < 200000; ++k) {
        uint32_t b = random();
        if (k % 2) b = (b & 0x807fffffu) | ((0x60u + b % 0x40) << 23);  // 1e-10 to 1e9
        float v;
        std::memcpy(&v, &b, sizeof v);
        char buf[40];
        const auto r = std::to_chars(buf, buf + sizeof buf, v);
        ASSERT_EQ(formatFloat(v), std::string(buf, r.ptr)) << b;
    }
#endif
}

TEST(PortText, ABadFieldSaysWhatIsWrongAndLeavesTheValue) {
    // Each row gives an index into kPorts, a field and the full message. The count just above the
    // 64-bit maximum is refused rather than wrapped to 0, and an unprintable byte is shown as an
    // escape, so the message stays readable.
    const struct {
        std::size_t port;
        const char* field;
        const char* message;
    } cases[] = {
        {0, "yes", "'yes' is not a Boolean (0, 1, true or false)"},
        {2, "1,5", "'1,5' is not a number"},
        {3, " 1", "' 1' is not a number"},
        {4, "-1", "'-1' is not an unsigned decimal integer"},
        {4, "18446744073709551616", "'18446744073709551616' is larger than 18446744073709551615"},
        {2, "\xff", "'\\xff' is not a number"},
    };
    const PortReader reader;
    for (const auto& c : cases) {
        FrameInputs in = kDefaultInputs;
        std::string why;
        EXPECT_FALSE(reader.read(kPorts[c.port], c.field, &in, &why)) << c.field;
        EXPECT_EQ(why, c.message);
        EXPECT_TRUE(in.addLevel == kDefaultInputs.addLevel &&
                    in.aperture == kDefaultInputs.aperture && in.delay == kDefaultInputs.delay &&
                    in.numDiv == kDefaultInputs.numDiv)
            << c.field;
    }
    FrameInputs in;
    std::string why;
    // The output port cannot be read from text at all, even from a field that would suit another
    // port.
    EXPECT_FALSE(reader.read(kPorts[kOutputPort], "1", &in, &why));
}

}  // namespace
}  // namespace tarvelin
