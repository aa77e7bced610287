// The command line as parseCommandLine reads it: what each command gets, and
// what is refused with exit status 2 before anything runs.
#include "cli/CommandLine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace tarvelin::program {
namespace {

// Splits at whitespace and knows no quoting, so an argument made here is never empty and holds no
// space or newline. A test that needs such an argument builds the vector itself. An empty line
// gives no arguments at all.
std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    // The extraction is the loop's condition, so the loop ends when no word is left and trailing
    // spaces add no empty argument.
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// The first word is the command: the program's own name is not among the arguments, so "grow" is
// passed on as a vector of one.
Invocation parse(const std::string& line) { return parseCommandLine(words(line)); }

TEST(CommandLine, GrowTakesTodaysDefaults) {
    const Invocation inv = parse("grow");
    // A refused line has no plan worth checking, so the test ends here and prints the parser's own
    // message. The other tests that read options after parsing do the same.
    ASSERT_EQ(inv.command, Command::grow) << inv.err;
    const GrowPlan& p = inv.grow.plan;
    // These literals pin the defaults on purpose: changing a default of grow has to be matched
    // here, and for levels, executions and size also in the help test's list of shown values.
    EXPECT_EQ(p.levels, 13u);
    EXPECT_EQ(p.inputs.numDiv, 3u);
    EXPECT_EQ(p.inputs.aperture, 0.5);
    EXPECT_EQ(p.inputs.delay, 1.0);
    EXPECT_EQ(p.maxExecutions, 1000u);
    EXPECT_EQ(inv.grow.engine, EngineKind::plugin);
    const Exports& x = inv.grow.exports;
    EXPECT_EQ(x.png, "") << "grow draws tree.png when nothing is asked, its own choice";
    EXPECT_EQ(x.csv, "");
    EXPECT_EQ(x.obj, "");
    EXPECT_EQ(x.frames, "");
    EXPECT_EQ(x.size.width, 1024);
    EXPECT_EQ(x.size.height, 1024);
}

// Each value given differs from its default (7 levels against 13, a delay of 0.5 against 1.0, core
// against plugin), so an option that was parsed but not stored would fail here. The line also
// mixes "--name value" with "--name=value".
TEST(CommandLine, GrowReadsEveryOption) {
    const Invocation inv = parse(
        "grow --levels 7 --divisions=2 --aperture -0.25 --delay 0x1p-1 --max-executions 5 "
        "--node core --png t.png --csv=c.csv --obj o.obj --frames f --size 320x240");
    ASSERT_EQ(inv.command, Command::grow) << inv.err;
    const GrowPlan& p = inv.grow.plan;
    EXPECT_EQ(p.levels, 7u);
    EXPECT_EQ(p.inputs.numDiv, 2u);
    // The value was given apart from its option and starts with a dash, so this also checks that a
    // negative number is not mistaken for an option.
    EXPECT_EQ(p.inputs.aperture, -0.25);
    // 0x1p-1 is a hex float, 1 times 2 to the power -1, which is 0.5 exactly.
    EXPECT_EQ(p.inputs.delay, 0.5);
    EXPECT_EQ(p.maxExecutions, 5u);
    EXPECT_EQ(inv.grow.engine, EngineKind::core);
    const Exports& x = inv.grow.exports;
    EXPECT_EQ(x.png, "t.png");
    EXPECT_EQ(x.csv, "c.csv");
    EXPECT_EQ(x.obj, "o.obj");
    EXPECT_EQ(x.frames, "f");
    EXPECT_EQ(x.size.width, 320);
    EXPECT_EQ(x.size.height, 240);
}

// Values read as a timeline's fields read them, not as CLI11's own
// conversions would (base 0 integers take 010 as octal, reals go through
// long double).
TEST(CommandLine, ValuesReadAsTimelineFields) {
    // Read as octal, 010 would give 8; the leading zero must change nothing.
    EXPECT_EQ(parse("grow --levels 010").grow.plan.levels, 10u);
    // 0 and 13 are the two ends of the accepted range. The first value past the upper end, 14, is
    // among the refused lines below.
    EXPECT_EQ(parse("grow --levels 0").grow.plan.levels, 0u);
    EXPECT_EQ(parse("grow --levels 13").grow.plan.levels, 13u);
    // The largest value 64 bits hold, 2^64 - 1. A reader that went through a signed type or a
    // double could not return it exactly; one more is refused below as too large.
    EXPECT_EQ(parse("grow --divisions 18446744073709551615").grow.plan.inputs.numDiv,
              18446744073709551615u);
    // the double nearest 0.1, not a long double rounded twice
    EXPECT_EQ(parse("grow --delay 0.1").grow.plan.inputs.delay, 0.1);
    EXPECT_EQ(parse("grow --aperture=-inf").grow.plan.inputs.aperture, -INFINITY);
    // NaN is unequal to itself, so EXPECT_EQ could not check this one, while the infinity above
    // compares as usual.
    EXPECT_TRUE(std::isnan(parse("grow --aperture nan").grow.plan.inputs.aperture));
    // A single number gives both sides. Only the height is checked because it is the side the text
    // does not state.
    EXPECT_EQ(parse("grow --size 300").grow.exports.size.height, 300);
    // both angles of --view as any other number
    for (const auto& [line, azimuth, elevation] :
         {std::tuple{"grow --view +30,10", 30.0, 10.0}, {"grow --view 0x1p5,-0x1p3", 32.0, -8.0}}) {
        // The first pair shows that a leading plus is taken; in the second, 0x1p5 is 32 and -0x1p3
        // is -8. The expected numbers are exact in binary, so plain equality is enough.
        const Invocation inv = parse(line);
        ASSERT_EQ(inv.command, Command::grow) << line << ": " << inv.err;
        EXPECT_EQ(inv.grow.exports.view.azimuth, azimuth) << line;
        EXPECT_EQ(inv.grow.exports.view.elevation, elevation) << line;
    }
}

// A file value that starts with "--" is taken only in the = form: given
// apart, it is an option that lost its value (or one that was left out).
TEST(CommandLine, AFileNamedLikeAnOptionNeedsTheEqualsForm) {
    const Invocation inv = parse("grow --csv=--obj --frames=-- --png=--x.png");
    ASSERT_EQ(inv.command, Command::grow) << inv.err;
    // The value is all that follows the "=", even where it spells another option's name: here
    // --obj is a CSV file's name.
    EXPECT_EQ(inv.grow.exports.csv, "--obj");
    EXPECT_EQ(inv.grow.exports.frames, "--");
    EXPECT_EQ(inv.grow.exports.png, "--x.png");
    EXPECT_EQ(parse("play -- --walk.tl").play.timeline, "--walk.tl") << "after --, a timeline";
    EXPECT_EQ(parse("grow --aperture -0.5 --csv -c.csv").grow.exports.csv, "-c.csv")
        << "one dash and a letter is left as it was";
}

TEST(CommandLine, PlayTakesOneTimelineAndTheTraceMayBeStandardOutput) {
    // The two dashes do not clash: the first stands for standard input, the second for standard
    // output.
    Invocation inv = parse("play - --trace -");
    ASSERT_EQ(inv.command, Command::play) << inv.err;
    EXPECT_EQ(inv.play.timeline, "-");
    EXPECT_EQ(inv.play.trace, "-");
    EXPECT_EQ(inv.play.exports.png, "") << "play draws only when asked";
    EXPECT_EQ(inv.play.engine, EngineKind::plugin);

    // The timeline stands between options here, so its place on the line must not matter, and
    // "c.csv" must go to --csv rather than be taken as the timeline.
    inv = parse("play --csv c.csv walk.tl --png p.png --node=core");
    ASSERT_EQ(inv.command, Command::play) << inv.err;
    EXPECT_EQ(inv.play.engine, EngineKind::core);
    EXPECT_EQ(inv.play.timeline, "walk.tl");
    EXPECT_EQ(inv.play.exports.csv, "c.csv");
    EXPECT_EQ(inv.play.exports.png, "p.png");
    EXPECT_EQ(inv.play.trace, "");

    EXPECT_EQ(parse("info").command, Command::info);
}

TEST(CommandLine, LiveServesLoopbackByDefaultAndReadsEveryOption) {
    Invocation inv = parse("live");
    ASSERT_EQ(inv.command, Command::live) << inv.err;
    // The loopback address accepts connections from this machine alone. Another default would open
    // the server to the network without the user asking for it.
    EXPECT_EQ(inv.live.host, "127.0.0.1");
    EXPECT_EQ(inv.live.port, LiveOptions::kDefaultPort);
    EXPECT_EQ(inv.live.rate, 30.0);
    EXPECT_EQ(inv.live.trace, "");
    EXPECT_EQ(inv.live.play, "");
    EXPECT_EQ(inv.live.engine, EngineKind::plugin);

    // Port 0 is the lower end of the range and must not be refused as missing. As with play,
    // --trace and --play can both be "-" because one writes and the other reads.
    inv = parse("live --port 0 --host ::1 --rate 0x1p5 --trace - --play - --node core");
    ASSERT_EQ(inv.command, Command::live) << inv.err;
    EXPECT_EQ(inv.live.port, 0u);
    EXPECT_EQ(inv.live.host, "::1");
    EXPECT_EQ(inv.live.rate, 32.0);
    EXPECT_EQ(inv.live.trace, "-");
    EXPECT_EQ(inv.live.play, "-");
    EXPECT_EQ(inv.live.engine, EngineKind::core);
    // The upper ends of both ranges are accepted; 65536 and 241 are among the refused lines below.
    EXPECT_EQ(parse("live --port 65535 --rate 240").live.port, 65535u);
}

TEST(CommandLine, BadCommandLinesAreRefusedWithStatusTwo) {
    struct Case {
        const char* line;
        const char* err;  // the whole message after "tarvelin: ", up to any hint
    };
    // Many lines sit just past a limit: 14 levels, 2^64 divisions, a side of 16385. At 51 fps a
    // frame would last 1000 / 51 = 19.6 ms, under the 20 ms that 50 fps gives. The NaN rate
    // matters because NaN compares false with everything: a check for "below 1 or above 240" would
    // let it through.
    const Case cases[] = {
        // ranges and readers
        {"grow --levels 14", "--levels: at most 13"},
        {"grow --levels -1", "--levels: '-1' is not an unsigned decimal integer"},
        {"grow --levels 1e3", "--levels: '1e3' is not an unsigned decimal integer"},
        {"grow --max-executions 0", "--max-executions: at least 1"},
        {"grow --divisions 18446744073709551616",
         "--divisions: '18446744073709551616' is larger than 18446744073709551615"},
        {"grow --aperture wide", "--aperture: 'wide' is not a number"},
        {"grow --size 0", "--size: size '0' is not W or WxH with each 1 to 16384"},
        {"grow --size 16385", "--size: size '16385' is not W or WxH with each 1 to 16384"},
        {"grow --size 100x", "--size: size '100x' is not W or WxH with each 1 to 16384"},
        {"grow --animation a.gif --fps 51",
         "--fps: at most 50: every frame lasts 20 ms or more, since browsers hold a frame of 10 "
         "ms or less for 100 ms and GIF times frames in hundredths of a second"},
        // WebP's limit is below the pictures' own
        {"grow --animation a.webp --size 16384x16",
         "--animation a.webp: a .webp file is at most 16383 pixels a side, and --size is 16384x16"},
        {"play t.tl --size 1x16384 --animation a.WEBP",
         "--animation a.WEBP: a .webp file is at most 16383 pixels a side, and --size is 1x16384"},
        // '-' is for the trace alone
        {"grow --node Core", "--node: 'Core' is not an engine (plugin or core)"},
        {"play t.tl --node", "--node: 1 required KIND missing"},
        {"info --node core", "unknown option '--node' for info"},
        {"grow --png -", "--png: needs a file name ('-' is only for --trace)"},
        {"play t.tl --csv -", "--csv: needs a file name ('-' is only for --trace)"},
        {"play t.tl --frames -", "--frames: needs a file name ('-' is only for --trace)"},
        {"live --port 65536", "--port: at most 65535"},
        {"live --rate 0.5", "--rate: from 1 to 240 executions per second"},
        {"live --rate nan", "--rate: from 1 to 240 executions per second"},
        {"live --rate 241", "--rate: from 1 to 240 executions per second"},
        {"live --node qc", "--node: 'qc' is not an engine (plugin or core)"},
        {"live --trace", "--trace: 1 required FILE missing"},
        // an option given twice, even with the same value
        {"grow --png a.png --png b.png", "--png: given more than once"},
        {"grow --levels 3 --levels=3", "--levels: given more than once"},
        {"play t.tl --trace a --trace -", "--trace: given more than once"},
        // shape
        {"grow --png", "--png: 1 required FILE missing"},
        // a file value that reads as an option
        {"grow --csv --obj", "--csv: needs a file name, not '--obj'"},
        {"grow --csv --obj o.obj", "--csv: needs a file name, not '--obj'"},
        {"grow --csv --", "--csv: needs a file name, not '--'"},
        {"grow --frames --levels 3", "--frames: needs a file name, not '--levels'"},
        {"play t.tl --trace --png", "--trace: needs a file name, not '--png'"},
        {"live --play --node core", "--play: needs a file name, not '--node'"},
        {"grow --colour red", "unknown option '--colour' for grow"},
        {"grow tree", "grow: unexpected argument 'tree'"},
        {"info --levels 3", "unknown option '--levels' for info"},
        {"play", "play: TIMELINE is required"},
        {"play a.tl b.tl", "play: unexpected argument 'b.tl'"},
        {"bloom", "unknown command 'bloom'"},
        {"--levels 3", "a command is needed: grow, play, info or live"},
        {"-x", "unknown option '-x'"},
        {"--colour=red grow", "unknown option '--colour=red'"},
        // what follows "--" is an argument, and grow takes none
        {"grow -- x", "grow: unexpected argument 'x'"},
        {"grow -- --levels", "unknown option '--levels' for grow"},
        {"play a.tl -- b.tl", "play: unexpected argument 'b.tl'"},
        {"help bloom", "help: unknown command 'bloom'"},
        {"help grow play", "help: unexpected argument 'play'"},
    };
    for (const Case& c : cases) {
        const Invocation inv = parse(c.line);
        // No command may be left set, or the caller could run something after the refusal.
        EXPECT_EQ(inv.command, Command::none) << c.line;
        EXPECT_EQ(inv.status, 2) << c.line;
        EXPECT_EQ(inv.out, "") << c.line;
        const std::string want = std::string("tarvelin: ") + c.err;
        // Compares the start of the message alone, since the table leaves out the hint that some
        // messages end with.
        EXPECT_EQ(inv.err.substr(0, want.size()), want) << c.line;
        // Keeps the prefix match above honest: after the expected text comes either one last
        // character or a hint opening with " (". For "at most 13", a message saying "at most 130"
        // would pass the prefix check but fail here.
        EXPECT_TRUE(inv.err.size() == want.size() + 1 || inv.err.compare(want.size(), 2, " (") == 0)
            << c.line << ": " << inv.err;
        // Where there is a hint, the check above does not reach the message's end, so the closing
        // newline is checked apart.
        EXPECT_EQ(inv.err.back(), '\n') << c.line;
    }
}

// What the user typed, in every message that shows it, as the timeline's
// messages show a field: a byte outside printable ASCII as \xNN, so no
// escape sequence reaches the terminal.
TEST(CommandLine, MessagesShowWhatWasTypedEscaped) {
    const std::string esc = "\x1b[2J";  // clears a terminal
    // The arguments are given as a vector because words() would split "c\n" from what follows it
    // and would lose the empty --host value.
    struct Case {
        std::vector<std::string> args;
        std::string err;  // the whole standard error
    };
    // Escaping goes byte by byte: the two UTF-8 bytes of one accented letter come out as \xc3\xa9,
    // and a newline as \x0a, not \n. The doubled backslashes stand for the single ones the user
    // sees.
    const Case cases[] = {
        {{"grow", "--view", "1" + esc},
         "--view: view '1\\x1b[2J' is not AZIMUTH,ELEVATION in "
         "degrees with elevation -90 to 90"},
        {{"grow", "--size", "9" + esc},
         "--size: size '9\\x1b[2J' is not W or WxH with each 1 to 16384"},
        {{"play", "t.tl", "--node", "c\n" + esc},
         "--node: 'c\\x0a\\x1b[2J' is not an engine (plugin or core)"},
        {{"grow", "--animation", "a" + esc + ".png"},
         "--animation: 'a\\x1b[2J.png' is not a .webp or a .gif file name"},
        {{"grow", "--x" + esc}, "unknown option '--x\\x1b[2J' for grow (see tarvelin grow --help)"},
        {{"grow", "t\xc3\xa9"},
         "grow: unexpected argument 't\\xc3\\xa9' (see tarvelin grow --help)"},
        {{"gr" + esc}, "unknown command 'gr\\x1b[2J' (see tarvelin --help)"},
        {{"-x" + esc}, "unknown option '-x\\x1b[2J' (see tarvelin --help)"},
        {{"help", esc}, "help: unknown command '\\x1b[2J' (see tarvelin --help)"},
        {{"grow", "--csv", "--" + esc},
         "--csv: needs a file name, not '--\\x1b[2J' (a file named so is given as "
         "--csv=--\\x1b[2J)"},
        // and --host as the others, under its option's name
        {{"live", "--host", ""}, "--host: '' is not an IP address"},
        {{"live", "--host", "::1" + esc}, "--host: '::1\\x1b[2J' is not an IP address"},
    };
    for (const Case& c : cases) {
        const Invocation inv = parseCommandLine(c.args);
        EXPECT_EQ(inv.status, 2) << c.err;
        // Compared whole, hints included, so an unescaped byte anywhere in the message would show.
        EXPECT_EQ(inv.err, "tarvelin: " + c.err + "\n");
    }
}

TEST(CommandLine, HelpAndVersionRunNothing) {
    for (const char* command : {"grow", "play", "info", "live"}) {
        for (const char* flag : {"--help", "-h"}) {
            const Invocation inv = parse(std::string(command) + " " + flag);
            EXPECT_EQ(inv.command, Command::none);
            EXPECT_EQ(inv.status, 0);
            EXPECT_EQ(inv.err, "");
            // rfind with position 0 can match at the very start only, so 0 means "begins with" and
            // anything else gives npos.
            EXPECT_EQ(inv.out.rfind(std::string("usage: tarvelin ") + command, 0), 0u) << inv.out;
        }
    }
    // defaults are shown from the options themselves
    const std::string grow = parse("grow --help").out;
    // The newline after tree.png pins the name to the end of its line, where a mention within a
    // sentence would not match.
    for (const char* shown : {"--levels N", "(13)", "(1000)", "tree.png\n", "(1024x1024)"})
        EXPECT_NE(grow.find(shown), std::string::npos) << shown << "\n" << grow;
    const std::string live = parse("live --help").out;
    // The port is written out here, whereas the test of live's defaults compares with
    // kDefaultPort. A new default port therefore fails here until this text is changed too.
    for (const char* shown : {"(127.0.0.1)", "(8417)", "(30)", "(plugin)"})
        EXPECT_NE(live.find(shown), std::string::npos) << shown << "\n" << live;

    // help wins over whatever else the options hold, a bad value included,
    // up to a "--"
    for (const char* line : {"help grow", "grow --levels 99 --help", "grow --png -h",
                             "grow --bloom --help", "grow --csv --obj --help"}) {
        // Without the help flag, these lines would fail for 99 levels, a missing file name, an
        // unknown option or a file value that reads as an option. With it they must give the same
        // text as "grow --help", byte for byte.
        const Invocation inv = parse(line);
        EXPECT_EQ(inv.status, 0) << line << ": " << inv.err;
        EXPECT_EQ(inv.out, grow) << line;
    }
    // Here "--help" is the timeline's name, so play gets it and no help is shown.
    EXPECT_EQ(parse("play -- --help").play.timeline, "--help");

    const Invocation help = parse("help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, parse("--help").out);
    for (const char* command : {"grow", "play", "info", "live"})
        EXPECT_NE(help.out.find(std::string("\n  ") + command + " "), std::string::npos);

    // no command at all: the program's help on standard error, a usage error
    const Invocation none = parse("");
    // The empty line reaches the parser as an empty vector. The text is the same as for "help",
    // without the "tarvelin: " prefix of other errors; the status and the stream tell the two
    // apart.
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err, help.out);

    const Invocation version = parse("--version");
    EXPECT_EQ(version.status, 0);
    // The number itself is left open, so a new release does not break this test.
    EXPECT_EQ(version.out.rfind("tarvelin ", 0), 0u);
    EXPECT_EQ(version.out.back(), '\n');
}

}  // namespace
}  // namespace tarvelin::program
