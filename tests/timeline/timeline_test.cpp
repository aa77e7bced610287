// The timeline format: what each line reads as, and the line-numbered
// message of each kind of bad line.
#include <tarvelin/timeline/FileReader.h>
#include <tarvelin/timeline/Parser.h>

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>

namespace tarvelin::program {
namespace {

using Kind = Step::Kind;

// Comparing the bits, unlike ==, tells 0.0 from -0.0 (8000000000000000), so a lost sign shows up
// as a failure. The memcpy reads the representation without breaking the aliasing rules.
uint64_t bitsOf(double d) {
    uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

// Copies the steps out by iteration into a plain vector, so that the tests can index them and rely
// on nothing but begin() and end() of the parser's own container.
std::vector<Step> stepsOf(const ParseResult& r) { return {r.steps.begin(), r.steps.end()}; }

TEST(Timeline, ExecutionLinesReadEveryFieldForm) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* line;
        Inputs want;
    };
    // Blanks and a comma between two fields count together as one separator. Worked values:
    // 0x1.8p1 is 1.5 * 2 = 3.0, -0x10 is -16, and 007 is a plain decimal 7, leading zeros being
    // allowed in numDiv. 18446744073709551615 is the largest uint64_t.
    const Case cases[] = {
        {"1 0 1.5707963267948966 0.9 2", {true, false, 1.5707963267948966, 0.9, 2}},
        {"true,false,0.5,1,3", {true, false, 0.5, 1.0, 3}},
        {"false , true ,\t-0.25 ,  +2e-3,0", {false, true, -0.25, 2e-3, 0}},
        {"0\t1\t0x1.8p1\t-0x10\t007", {false, true, 3.0, -16.0, 7}},
        {"1 1 inf -INFINITY 18446744073709551615",
         {true, true, inf, -inf, 18446744073709551615ull}},
        {"0 0 1e999 1e-999 4", {false, false, inf, 0.0, 4}},  // strtod's overflow and underflow
        {"  1 0 .5 5. 1   # trailing comment", {true, false, 0.5, 5.0, 1}},
        {"1 0 0.5 1 3\r", {true, false, 0.5, 1.0, 3}},  // a CRLF file
    };
    for (const Case& c : cases) {
        const ParseResult r = parseTimeline(c.line);
        // The message is streamed only when the assertion fails, that is when r.error is set, so
        // dereferencing it here is sound.
        ASSERT_FALSE(r.error) << c.line << ": " << r.error->message;
        // Must hold before the first step is taken below: indexing an empty vector would be
        // undefined.
        ASSERT_EQ(r.steps.size(), 1u) << c.line;
        const Step s = stepsOf(r)[0];
        EXPECT_EQ(s.kind, Kind::execute) << c.line;
        EXPECT_EQ(s.line, 1);
        EXPECT_EQ(s.inputs.addLevel, c.want.addLevel) << c.line;
        EXPECT_EQ(s.inputs.removeLevel, c.want.removeLevel) << c.line;
        // Bit for bit, so a decimal has to round to the same double as the compiler's literal, and
        // an underflow has to give +0.0.
        EXPECT_EQ(bitsOf(s.inputs.aperture), bitsOf(c.want.aperture)) << c.line;
        EXPECT_EQ(bitsOf(s.inputs.delay), bitsOf(c.want.delay)) << c.line;
        EXPECT_EQ(s.inputs.numDiv, c.want.numDiv) << c.line;
    }
}

TEST(Timeline, NanAndSignedZeroKeepTheirBits) {
    // The second line uses the nan(...) spelling with a sign. The checks below cover the sign and
    // that the value is a NaN, but not its payload.
    const ParseResult r = parseTimeline("0 0 nan -0 1\n0 0 -nan(1) 0 1\n");
    ASSERT_FALSE(r.error);
    const std::vector<Step> steps = stepsOf(r);
    ASSERT_EQ(steps.size(), 2u);
    // A NaN compares unequal even to itself, so isnan and signbit are used here instead of an
    // equality check.
    EXPECT_TRUE(std::isnan(steps[0].inputs.aperture));
    EXPECT_TRUE(std::signbit(steps[0].inputs.delay));
    EXPECT_TRUE(std::isnan(steps[1].inputs.aperture));
    EXPECT_TRUE(std::signbit(steps[1].inputs.aperture));
}

TEST(Timeline, CommentsBlanksDirectivesAndLineNumbers) {
    // Comments and blank lines yield no step but still count as lines: the first directive is the
    // first step, yet its line is 3. The byte-order mark does not hide the comment sign behind it.
    const char* text =
        "\xef\xbb\xbf# worked example\n"  // byte-order mark, then a comment
        "\n"
        "start\n"
        "   \t \r\n"
        "enable   # hooks are words\n"
        "1 0 1.5707963267948966 0.9 2\n"
        "# \xc3\xa4 is fine in a comment\n"
        "0,0,1.5707963267948966,0.9,2\n"
        "disable\n"
        "stop\n"
        "1 1 0.25 2 1\n"  // after stop: any order goes
        "stop\n"
        "disable\n"
        "start\n";
    const ParseResult r = parseTimeline(text);
    ASSERT_FALSE(r.error) << r.error->line << ": " << r.error->message;
    const std::pair<Kind, uint64_t> want[] = {
        {Kind::start, 3},    {Kind::enable, 5}, {Kind::execute, 6},  {Kind::execute, 8},
        {Kind::disable, 9},  {Kind::stop, 10},  {Kind::execute, 11}, {Kind::stop, 12},
        {Kind::disable, 13}, {Kind::start, 14}};
    const std::vector<Step> steps = stepsOf(r);
    // The loop below indexes steps by the size of want, so a wrong count has to end the test here.
    ASSERT_EQ(steps.size(), std::size(want));
    EXPECT_EQ(r.steps.executions(), 3u);
    for (std::size_t k = 0; k < std::size(want); ++k) {
        EXPECT_EQ(steps[k].kind, want[k].first) << k;
        EXPECT_EQ(steps[k].line, want[k].second) << k;
    }
    // each execution keeps its own inputs however the steps are stored
    EXPECT_TRUE(steps[2].inputs.addLevel && !steps[2].inputs.removeLevel);
    EXPECT_TRUE(!steps[3].inputs.addLevel && !steps[3].inputs.removeLevel);
    EXPECT_TRUE(steps[6].inputs.addLevel && steps[6].inputs.removeLevel);
    EXPECT_EQ(steps[6].inputs.aperture, 0.25);
    EXPECT_EQ(steps[6].inputs.delay, 2.0);
    EXPECT_EQ(steps[6].inputs.numDiv, 1u);
    EXPECT_TRUE(parseTimeline("").steps.empty());
    EXPECT_FALSE(parseTimeline("# nothing but a comment").error);
}

TEST(Timeline, BadLinesNameTheirLineAndWhatIsWrong) {
    struct Case {
        const char* text;
        uint64_t line;
        const char* message;
    };
    // Splitting comes before the fields are read, so 0,5 counts as two fields and the line as six.
    // Text that is not UTF-8 is refused even inside a comment. 18446744073709551616 is one more
    // than a uint64_t holds. "stop, 1 0 0.5 1" has five fields, but its first word is a directive,
    // so the error is about what follows it.
    const Case cases[] = {
        {"1 0 0.5 1", 1, "expected 5 fields (addLevel removeLevel aperture delay numDiv), got 4"},
        {"start\n1 0 0.5 1 3 4", 2,
         "expected 5 fields (addLevel removeLevel aperture delay numDiv), got 6"},
        {"\n\nbegin", 3,
         "unknown directive 'begin' (expected start, enable, disable or stop, or the five fields "
         "addLevel removeLevel aperture delay numDiv)"},
        {"Start", 1,
         "unknown directive 'Start' (expected start, enable, disable or stop, or the five fields "
         "addLevel removeLevel aperture delay numDiv)"},
        {"yes 0 0.5 1 3", 1, "field 1 (addLevel): 'yes' is not a Boolean (0, 1, true or false)"},
        {"1 TRUE 0.5 1 3", 1,
         "field 2 (removeLevel): 'TRUE' is not a Boolean (0, 1, true or false)"},
        {"2 0 0.5 1 3", 1, "field 1 (addLevel): '2' is not a Boolean (0, 1, true or false)"},
        {"1 01 0.5 1 3", 1, "field 2 (removeLevel): '01' is not a Boolean (0, 1, true or false)"},
        {"1 0 0,5 1 3", 1, "expected 5 fields (addLevel removeLevel aperture delay numDiv), got 6"},
        {"1 0 1.5x 1 3", 1, "field 3 (aperture): '1.5x' is not a number"},
        {"1 0 0x 1 3", 1, "field 3 (aperture): '0x' is not a number"},
        {"1 0 0.5 1e 3", 1, "field 4 (delay): '1e' is not a number"},
        {"1 0 0.5 1 -1", 1, "field 5 (numDiv): '-1' is not an unsigned decimal integer"},
        {"1 0 0.5 1 +1", 1, "field 5 (numDiv): '+1' is not an unsigned decimal integer"},
        {"1 0 0.5 1 2.0", 1, "field 5 (numDiv): '2.0' is not an unsigned decimal integer"},
        {"1 0 0.5 1 0x3", 1, "field 5 (numDiv): '0x3' is not an unsigned decimal integer"},
        {"1 0 0.5 1 18446744073709551616", 1,
         "field 5 (numDiv): '18446744073709551616' is larger than 18446744073709551615"},
        {"1,,0,0.5,1,3", 1, "empty field before a comma"},
        {",1 0 0.5 1 3", 1, "empty field before a comma"},
        {"1 0 0.5 1 3,", 1, "empty field after the last comma"},
        {"1 0 0.5 1 3\n\xff\xfe\n", 2, "not valid UTF-8 text"},
        {"# \xc0\xaf overlong slash\n", 1, "not valid UTF-8 text"},
        {"1 0 0.5\x01 1 3", 1, "field 3 (aperture): '0.5\\x01' is not a number"},
        // every byte outside printable ASCII shown escaped: a second byte-order
        // mark, a no-break space, a letter with an accent
        {"1 0 0.5 1 3\n\xef\xbb\xbf"
         "1 0 0.5 1 3",
         2, "field 1 (addLevel): '\\xef\\xbb\\xbf1' is not a Boolean (0, 1, true or false)"},
        {"1 0 0.5\xc2\xa0 1 3", 1, "field 3 (aperture): '0.5\\xc2\\xa0' is not a number"},
        {"st\xc3\xa4rt", 1,
         "unknown directive 'st\\xc3\\xa4rt' (expected start, enable, disable or stop, or the "
         "five fields addLevel removeLevel aperture delay numDiv)"},
        {"start now", 1,
         "'now' follows the directive start (a directive stands alone on its line)"},
        {"1 0 0.5 1 3\nstop, 1 0 0.5 1", 2,
         "'1' follows the directive stop (a directive stands alone on its line)"},
    };
    for (const Case& c : cases) {
        const ParseResult r = parseTimeline(c.text);
        // Ends the test before r.error is dereferenced below when a bad line was accepted.
        ASSERT_TRUE(r.error) << c.text;
        EXPECT_EQ(r.error->line, c.line) << c.text;
        EXPECT_EQ(r.error->message, c.message) << c.text;
        EXPECT_TRUE(r.steps.empty()) << "a bad file yields no steps at all: " << c.text;
    }
}

TEST(Timeline, NulInsideAFieldIsNotANumber) {
    // The length is given because a C string would end at the NUL, after 7 characters. All 12 have
    // to reach the parser, the NUL as part of the third field.
    const std::string text("1 0 0.5\0 1 3", 12);
    const ParseResult r = parseTimeline(text);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->message, "field 3 (aperture): '0.5\\x00' is not a number");
}

// Switches LC_NUMERIC to a locale with a decimal comma: an installed one, or
// one compiled for the test with localedef from the system's locale sources.
bool useDecimalCommaLocale(std::string* compiledDir) {
    // A setlocale that fails returns null and leaves the locale as it was, so the names can be
    // tried in turn. On success compiledDir stays empty and the caller has nothing to remove.
    for (const char* n : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"})
        if (std::setlocale(LC_NUMERIC, n) != nullptr) return true;
    // mkdtemp overwrites the six X in place, so it needs the string's own writable buffer.
    std::string dir = ::testing::TempDir() + "tarvelin-locale-XXXXXX";
    if (mkdtemp(dir.data()) == nullptr) return false;
    *compiledDir = dir;
    // compiledDir is already set at this point, so the caller removes the folder even if localedef
    // or setlocale fails below.
    const std::string cmd =
        "localedef -c -i de_DE -f UTF-8 '" + dir + "/de_DE.UTF-8' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return false;
    // LOCPATH makes the C library look for locales in the new folder. It is needed only while
    // setlocale loads the locale, and is unset straight after.
    setenv("LOCPATH", dir.c_str(), 1);
    const bool ok = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    unsetenv("LOCPATH");
    return ok;
}

TEST(Timeline, ReadsNumbersInTheCLocaleWhateverTheProcessLocale) {
    // With a null name setlocale only reports the current locale. The string it returns may be
    // overwritten by a later call, hence the copy on the next line.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = old ? old : "C";
    std::string compiled;
    const bool switched = useDecimalCommaLocale(&compiled);
    // Asks the active locale for its decimal point instead of relying on its name.
    const bool comma = switched && std::localeconv()->decimal_point[0] == ',';
    // Under a decimal comma a plain strtod would stop at the point and read 0.5 as 0, so this line
    // parses only if the process locale is kept out of it.
    const ParseResult r = parseTimeline("1 0 0.5 1 3");
    std::string why;
    double d = 0;
    const bool option = parseReal("0.25", &d, &why);
    // Restored before the first skip or assertion: both return from the test, and the comma would
    // then stay in force for the tests that follow.
    std::setlocale(LC_NUMERIC, saved.c_str());
    if (!compiled.empty()) std::system(("rm -rf '" + compiled + "'").c_str());
    // Without a decimal comma the results above would prove nothing, so the test is skipped, not
    // passed.
    if (!comma) GTEST_SKIP() << "no locale with a decimal comma can be had here";
    ASSERT_FALSE(r.error) << r.error->message;
    EXPECT_EQ(stepsOf(r)[0].inputs.aperture, 0.5);
    EXPECT_TRUE(option) << why;
    EXPECT_EQ(d, 0.25);
}

TEST(ReadTimelineFile, ReadsWholeFilesAndRefusesWhatItCannotRead) {
    testsupport::TempFolder dir;
    const std::string text = "start\n1 0 0.5 1 3\n";
    { std::ofstream(dir / "ok.tl", std::ios::binary) << text; }
    ASSERT_EQ(mkdir((dir / "folder").c_str(), 0755), 0);
    struct Case {
        std::string name;
        std::size_t limit;
        std::string error;  // empty when the read succeeds
    };
    // The limit is inclusive: the text is 18 bytes, so 18 is accepted and 17 refused. In the
    // expected messages / binds tighter than +, so dir is joined to the start of the message first
    // and the full path leads it. Bytes of a path outside ASCII are shown escaped, as in the
    // parser's messages.
    const Case cases[] = {
        {dir / "ok.tl", kTimelineLimit, ""},
        {dir / "ok.tl", text.size(), ""},  // exactly at the limit
        {dir / "ok.tl", text.size() - 1,
         dir / "ok.tl: larger than " + std::to_string(text.size() - 1) +
             " bytes, the most a timeline may hold"},
        {dir / "missing-\xc3\xa4.tl", kTimelineLimit,
         dir / "missing-\\xc3\\xa4.tl: No such file or directory"},
        {dir / "folder", kTimelineLimit, dir / "folder: Is a directory"},
        // endless: refused once the limit is read, not when memory runs out
        {"/dev/zero", std::size_t(1) << 20,
         "/dev/zero: larger than 1 MiB, the most a timeline may hold"},
    };
    for (const Case& c : cases) {
        // Filled beforehand, so that the checks below show a failed read empties the text and a
        // successful one replaces it.
        std::string got = "left over", why;
        EXPECT_EQ(readTimelineFile(c.name, c.limit, &got, &why), c.error.empty()) << c.name;
        EXPECT_EQ(got, c.error.empty() ? text : "") << c.name;
        EXPECT_EQ(why, c.error);
    }
    EXPECT_EQ(kTimelineLimit, std::size_t(256) << 20);
}

TEST(ReadTimelineFile, StandardInputThatIsAFolderIsAnError) {
#if defined(__EMSCRIPTEN__)
    GTEST_SKIP() << "emscripten's standard input is no descriptor that dup and dup2 take";
#endif
    testsupport::TempFolder dir;
    // Keeps a second descriptor for the real standard input, which dup2 below would otherwise
    // close for good.
    const int saved = dup(STDIN_FILENO);
    const int folder = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(saved, 0);
    ASSERT_GE(folder, 0);
    ASSERT_EQ(dup2(folder, STDIN_FILENO), STDIN_FILENO);
    std::string text, why;
    // The name "-" stands for standard input, and the error calls it <stdin>.
    const bool ok = readTimelineFile("-", kTimelineLimit, &text, &why);
    // Put back before the results are checked, so that later tests find the standard input they
    // started with.
    dup2(saved, STDIN_FILENO);
    close(saved);
    close(folder);
    EXPECT_FALSE(ok);
    EXPECT_EQ(why, "<stdin>: Is a directory");
}

// The readers are called directly here, with no line splitting before them, so blanks and empty
// strings reach them as they are.
TEST(Timeline, FieldReadersForOptions) {
    std::string why;
    double d = 0;
    uint64_t n = 0;
    bool b = false;
    // A hexadecimal float: -1 * 2^-2 = -0.25.
    EXPECT_TRUE(parseReal("-0x1p-2", &d, &why));
    EXPECT_EQ(d, -0.25);
    EXPECT_FALSE(parseReal(" 1", &d, &why)) << "leading space is not part of a number";
    EXPECT_FALSE(parseReal("", &d, &why));
    EXPECT_TRUE(parseCount("0", &n, &why));
    EXPECT_EQ(n, 0u);
    EXPECT_FALSE(parseCount("", &n, &why));
    // Twenty digits, all decimal, but above the largest uint64_t, 18446744073709551615: refused,
    // not wrapped around.
    EXPECT_FALSE(parseCount("99999999999999999999", &n, &why));
    EXPECT_TRUE(parseBool("false", &b, &why));
    EXPECT_FALSE(parseBool("", &b, &why));
}

}  // namespace
}  // namespace tarvelin::program
