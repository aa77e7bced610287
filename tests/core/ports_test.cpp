// The port table and the text of port values: what every front end makes its
// ports, its timeline fields and its protocol keys from.
#include <tarvelin/core/PortText.h>
#include <tarvelin/core/Ports.h>

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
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
    ASSERT_EQ(kPortCount, 6u);
    for (std::size_t k = 0; k < kPortCount; ++k) {
        EXPECT_STREQ(kPorts[k].key, keys[k]);
        EXPECT_STREQ(kPorts[k].displayName, shown[k]);
        // Compares two truth values, so it fails both when the output port is not a structure and
        // when an input port is one.
        EXPECT_EQ(kPorts[k].kind == PortKind::structure, k == kOutputPort) << keys[k];
        EXPECT_LE(kPorts[k].minimum, kPorts[k].defaultValue) << keys[k];
        EXPECT_LE(kPorts[k].defaultValue, kPorts[k].maximum) << keys[k];
        // A zero step marks exactly the ports that no slider moves, the Booleans and the output. A
        // real or count port with step 0 fails here too.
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
