/*
 * Turns the argument words into an Invocation and runs no command itself. parseCommandLine builds
 * a CLI11 application in which the add functions, one per command, bind each option straight to a
 * field of the result, so a successful parse leaves the chosen command's options filled in. Before
 * CLI11 sees the words, it answers help requests and catches slips it can word better, such as an
 * unknown command or a file option followed by another option. What CLI11 then throws goes through
 * explain, which picks the wording. Help and version text end up in the result's out, usage errors
 * in its err together with the kUsage status.
 */
#include "cli/CommandLine.h"

#include <tarvelin/core/Printable.h>
#include <tarvelin/timeline/Parser.h>
#include "cli/Fail.h"
#include "cli/Help.h"
#include "cli/TypedOptions.h"
#include "export/Animation.h"
#include "render/Svg.h"
#include "support/Limits.h"

#include <tarvelin/core/tarvelinPlugIn.h>
#include <CLI/CLI.hpp>
#include <boost/asio/ip/address.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>

#ifndef TARVELIN_VERSION
// Used when the build defines no version; --version then prints "tarvelin unknown".
#define TARVELIN_VERSION "unknown"
#endif

namespace tarvelin::program {

namespace {

// Four significant digits with trailing zeros dropped, for numbers in help text: 0.123456 gives
// "0.1235" and 0.5 gives "0.5".
std::string fourDigits(double v) { return fmt::format("{:.4g}", v); }

// The outputs grow and play share.
void addExportOptions(CLI::App& cmd, Exports& x) {
    // The options and lambdas below keep pointers or references into x, so x must stay where it is
    // until the parse has finished.
    addOutput(cmd, "--png", &x.png, "picture of the last published list");
    addOutput(cmd, "--csv", &x.csv, "the last published list: x,y,z,w, one entry a line");
    addOutput(cmd, "--obj", &x.obj, "the last published segments as Wavefront OBJ lines");
    addOutput(cmd, "--frames", &x.frames,
              "one picture per execution, frame-00001.png, ..., in\n"
              "one framing for the whole run (runs it twice); the\n"
              "frame-NNNNN.png files already in DIR are removed first")
        ->type_name("DIR");
    // Limits quoted in help text are spliced in from named constants, so a changed constant
    // changes the help with it.
    addSize(cmd, "--size", &x.size,
            "picture size in pixels, each 1 to " + std::to_string(kMaxPictureSide));
    addView(cmd, "--view", &x.view,
            "degrees turned about the vertical axis and tilted\n"
            "toward the viewer (-90 to 90), for every picture");
    addOutput(cmd, "--svg", &x.svg,
              "the picture of the last list as SVG, its strokes in\n"
              "paths of at most " +
                  std::to_string(kSvgPathSegments) +
                  " segments; the largest tree's is\n"
                  "38 MB, which rsvg-convert takes about 2 s to draw");
    CLI::Option* glb =
        addOutput(cmd, "--glb", &x.glb, "glTF binary of the last list: its segments as lines");
    // The braces are CLI11's syntax for the value a flag gets when none is given: a bare --tubes
    // passes the default of TubeOptions, --tubes=8 passes 8. The Throw policy makes a second
    // --tubes an ArgumentMismatch, which explain words as "given more than once". The flag is
    // refused without --glb.
    CLI::Option* tubes = cmd.add_flag_function(
                                "--tubes{" + std::to_string(TubeOptions{}.sides) + "}",
                                [&x](std::int64_t sides) {
                                    x.tubes = true;
                                    // CLI11 runs the validator below before this function, so
                                    // sides is already within kMinTubeSides and kMaxTubeSides when
                                    // it is narrowed to int.
                                    x.tubeSides = static_cast<int>(sides);
                                },
                                tubesHelp())
                             ->type_name("[=SIDES]")
                             ->multi_option_policy(CLI::MultiOptionPolicy::Throw)
                             ->check(CLI::Validator(
                                 [](std::string& text) {
                                     // A CLI11 validator returns an empty string to accept and the
                                     // message to refuse. Reading the text with parseCount first
                                     // means that "-3" or "8x" fails with that reader's own
                                     // message, before the range is looked at.
                                     uint64_t sides = 0;
                                     std::string why;
                                     if (!parseCount(text, &sides, &why)) return why;
                                     return sides >= kMinTubeSides && sides <= kMaxTubeSides
                                                ? std::string()
                                                : "SIDES is " + std::to_string(kMinTubeSides) +
                                                      " to " + std::to_string(kMaxTubeSides);
                                 },
                                 ""))
                             ->needs(glb);
    addReal(cmd, "--radius", &x.tubeRadius,
            "a tube's radius at its parent end over the segment's\n"
            "length, above 0, at most 1; it narrows to " +
                fourDigits(tarvelinPlugIn::kTaper) +
                " of\n"
                "that at the child end")
        ->type_name("K")
        ->check(CLI::Validator(
            [](std::string& text) {
                double k = 0;
                std::string why;
                if (!parseReal(text, &k, &why)) return why;
                // The test is written as what must hold, because parseReal also accepts nan: each
                // comparison with nan is false, so nan is refused along with 0 and inf, while
                // exactly 1 passes.
                return k > 0 && k <= 1 ? std::string() : std::string("above 0, at most 1");
            },
            ""))
        ->needs(tubes);
    CLI::Option* animation = addOutput(cmd, "--animation", &x.animation,
                                       "one frame per execution in one framing, as FILE.webp\n"
                                       "(lossless) or FILE.gif; repeated pictures make one\n"
                                       "longer frame");
    animation->check(CLI::Validator(
        [](std::string& text) {
            // An empty format means that the name has neither of the two endings. The encoder is
            // chosen by the file name, so a name without one cannot be used.
            return animationFormat(text).empty()
                       ? inQuotes(text) + " is not a .webp or a .gif file name"
                       : std::string();
        },
        ""));
    const std::string fps = std::to_string(kMaxAnimationFps);
    addCount(cmd, "--fps", &x.fps,
             "frames per second of the animation, 1 to " + fps +
                 ": no\n"
                 "frame shorter than 20 ms, which browsers slow down")
        ->check(atLeast(1))
        ->check(atMost(kMaxAnimationFps,
                       "every frame lasts 20 ms or more, since browsers hold a frame of 10 ms or "
                       "less for 100 ms and GIF times frames in hundredths of a second"))
        ->needs(animation);
    // what the two options allow together, once both are read
    cmd.callback([&x] {
        // A validator sees one option at a time, and --size may come before or after --animation,
        // so the pair is checked in the command's callback, which CLI11 runs once the options are
        // read. The longer side counts: 3000x100 is judged as 3000. The file name goes through
        // printable here because explain passes the text of a ValidationError on unchanged.
        const int most = animationMaxSide(x.animation);
        if (!x.animation.empty() && std::max(x.size.width, x.size.height) > most)
            throw CLI::ValidationError("--animation " + printable(x.animation),
                                       "a ." + animationFormat(x.animation) + " file is at most " +
                                           std::to_string(most) + " pixels a side, and --size is " +
                                           std::to_string(x.size.width) + "x" +
                                           std::to_string(x.size.height));
    });
}

// The engine grow, play and live run the node in.
void addNode(CLI::App& cmd, EngineKind* engine) {
    addEngine(cmd, "--node", engine,
              "plugin: the plug-in through the host and its binding;\n"
              "core: the core alone, no host form (same results)");
}

// The three inputs that shape the tree, which grow and live start from.
void addShapeOptions(CLI::App& cmd, Inputs* inputs) {
    // No upper bound is checked: a larger count is accepted and stored as given, and the help only
    // tells how it acts.
    constexpr int32_t divisions = tarvelinPlugIn::kMaxDivisions;
    addCount(cmd, "--divisions", &inputs->numDiv,
             "children per branch point; above " + std::to_string(divisions) + " acts as " +
                 std::to_string(divisions));
    addReal(cmd, "--aperture", &inputs->aperture, "tilt of each branch from its parent, radians")
        ->type_name("RAD");
    addReal(cmd, "--delay", &inputs->delay,
            "growth easing; 0.9 gives full length at once, above 2\n"
            "the node keeps regenerating")
        ->type_name("D");
}

// Adds grow with its plan, engine and exports bound to o, which has to outlive the parse. The
// values o holds beforehand remain for options that are not given.
CLI::App* addGrow(CLI::App& app, GrowOptions& o) {
    CLI::App* cmd =
        app.add_subcommand("grow", std::string("grow a full tree until it settles and draw it (") +
                                       GrowOptions::kDefaultPicture + ")");
    cmd->footer(kGrowText);
    GrowPlan& plan = o.plan;
    constexpr int32_t levels = tarvelinPlugIn::kLevelCount;
    addCount(*cmd, "--levels", &plan.levels,
             "levels to add, root included, 0 to " + std::to_string(levels))
        ->check(atMost(levels));
    addShapeOptions(*cmd, &plan.inputs);
    addCount(*cmd, "--max-executions", &plan.maxExecutions, "stop after N executions in all")
        ->check(atLeast(1));
    addNode(*cmd, &o.engine);
    addExportOptions(*cmd, o.exports);
    // The shared text for --png does not mention grow's default picture, so it is replaced here.
    // This has to follow addExportOptions, since get_option throws for an option that does not
    // exist yet.
    cmd->get_option("--png")->description(std::string("picture of the last published list; ") +
                                          GrowOptions::kDefaultPicture +
                                          "\nwhen no other output is named");
    return cmd;
}

// Adds play. TIMELINE is its one positional argument and is required; leaving it out raises the
// RequiredError that explain words with the command's name in front.
CLI::App* addPlay(CLI::App& app, PlayOptions& o) {
    CLI::App* cmd = app.add_subcommand("play", "replay a timeline file of input values and hooks");
    cmd->footer(kPlayText);
    cmd->add_option("TIMELINE", o.timeline, "the timeline file, '-' for standard input")
        ->required();
    addOutput(*cmd, "--trace", &o.trace,
              "one line per execution: N ENTRIES DIGEST\n"
              "('-': standard output, the report then on standard error)",
              true);
    addNode(*cmd, &o.engine);
    addExportOptions(*cmd, o.exports);
    return cmd;
}

// info has no options of its own, so the struct is left unnamed; the parameter keeps the call in
// line with those of the other commands.
CLI::App* addInfo(CLI::App& app, InfoOptions&) {
    CLI::App* cmd = app.add_subcommand("info", "the patch as the host sees it: name, modes, ports");
    cmd->footer(kInfoText);
    return cmd;
}

// Adds live, which shares the shape options with grow and the engine option with grow and play,
// but takes none of the export options.
CLI::App* addLive(CLI::App& app, LiveOptions& o) {
    CLI::App* cmd = app.add_subcommand("live", "run the node live for a web page in the browser");
    cmd->footer(kLiveText);
    cmd->add_option("--host", o.host,
                    "the IP address to listen on; any but loopback lets\n"
                    "anyone who reaches it drive the node")
        ->type_name("ADDR")
        ->default_str(o.host)
        ->check(CLI::Validator(
            [](std::string& text) {
                // read as the server reads it
                boost::system::error_code ec;
                boost::asio::ip::make_address(text, ec);
                return ec ? inQuotes(text) + " is not an IP address" : std::string();
            },
            ""));
    // 65535 is the highest port number that 16 bits hold.
    addCount(*cmd, "--port", &o.port, "the port; 0 lets the system choose")->check(atMost(65535));
    addReal(*cmd, "--rate", &o.rate,
            "executions per second while running, " + formatReal(kMinRate) + " to " +
                formatReal(kMaxRate))
        ->type_name("FPS")
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
                double v = 0;
                std::string why;
                if (!parseReal(text, &v, &why)) return why;
                // As with --radius, stating the accepted range also refuses nan, which parseReal
                // lets through.
                return v >= kMinRate && v <= kMaxRate
                           ? ""
                           : "from " + formatReal(kMinRate) + " to " + formatReal(kMaxRate) +
                                 " executions per second";
            },
            "", ""));
    addOutput(*cmd, "--trace", &o.trace,
              "one line per live execution: N ENTRIES DIGEST\n"
              "('-': standard output, after the address line)",
              true);
    cmd->add_option("--play", o.play,
                    "a timeline ('-': standard input) replayed while\n"
                    "serving; the node then waits paused where it stopped")
        ->type_name("TIMELINE");
    addShapeOptions(*cmd, &o.inputs);
    addNode(*cmd, &o.engine);
    return cmd;
}

// A word that reads as an option: "-x", "--name", "--name=VALUE"; not "-" or "--".
bool isOptionWord(const std::string& word) {
    // The size is tested first, so an empty word is never indexed, and "-", which stands for
    // standard input or output, counts as a value. A negative number such as "-5" does read as an
    // option here.
    return word.size() > 1 && word[0] == '-' && word != "--";
}

// The option a word names, "--name=VALUE" naming --name.
const CLI::Option* optionNamed(const CLI::App& app, const std::string& word) {
    // Without a "=", find gives npos and substr keeps the whole word; "--size=640x480" is cut to
    // "--size". The result is null when app has no such option.
    return app.get_option_no_throw(word.substr(0, word.find('=')));
}

// A file value that reads as an option ("--csv --obj", "--csv --") is a
// slip; "--csv=--obj" names such a file on purpose.
std::string fileValueSlip(const CLI::App& cmd, const std::vector<std::string>& args) {
    // Starts at 1 because args[0] is the command, and stops one short of the end so that args[k +
    // 1] exists. Words after "--" are not options and are left alone. The word is looked up whole,
    // so "--csv=--obj" matches no option and is skipped, whereas "--csv --obj" finds --csv and
    // then the suspect value.
    for (std::size_t k = 1; k + 1 < args.size() && args[k] != "--"; ++k) {
        const CLI::Option* opt = cmd.get_option_no_throw(args[k]);
        if (opt == nullptr || !takesFileName(*opt)) continue;
        const std::string& value = args[k + 1];
        if (value.rfind("--", 0) == 0)
            return args[k] + ": needs a file name, not " + inQuotes(value) +
                   " (a file named so is given as " + args[k] + "=" + printable(value) + ")";
        // Steps over the file name, so that it is not looked up as an option in its turn.
        ++k;
    }
    return "";
}

// CLI11's message, in the program's words where they say more.
std::string explain(const CLI::ParseError& e, const CLI::App& app) {
    // The commands the parse had entered when it failed. With none, the hint points to "tarvelin
    // --help"; with grow, to "tarvelin grow --help".
    const std::vector<CLI::App*> chosen = app.get_subcommands();
    const CLI::App& cmd = chosen.empty() ? app : *chosen.front();
    const std::string see =
        " (see " + (chosen.empty() ? "tarvelin" : "tarvelin " + cmd.get_name()) + " --help)";
    // Returned without the hint: these messages come from the validators and the size check above,
    // which already say what is allowed.
    if (dynamic_cast<const CLI::ValidationError*>(&e)) return e.what();
    // CLI11 also raises this error for a missing value. Then no option has a count above 1, and
    // the code falls through to CLI11's own text at the end.
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&e))
        for (const CLI::Option* opt : cmd.get_options())
            if (opt->count() > 1) return opt->get_name() + ": given more than once" + see;
    if (dynamic_cast<const CLI::ExtrasError*>(&e)) {
        // what follows "--" is left to the program when the command takes none
        std::vector<std::string> extra = cmd.remaining();
        // In "tarvelin info -- x" the word x is left with the program rather than with info, so
        // the program's list is read when the command's is empty. The search below then passes
        // over "--" and reports x.
        if (extra.empty()) extra = app.remaining();
        const auto first = std::find_if(extra.begin(), extra.end(),
                                        [](const std::string& w) { return w != "--"; });
        if (first != extra.end()) {
            if (isOptionWord(*first))
                return "unknown option " + inQuotes(*first) + " for " + cmd.get_name() + see;
            return cmd.get_name() + ": unexpected argument " + inQuotes(*first) + see;
        }
    }
    // With no command chosen, the thing required is the command itself. "tarvelin --png a.png"
    // ends here: --png belongs to some command, so it passes the unknown option check in
    // parseCommandLine, and the parse then finds no command.
    if (dynamic_cast<const CLI::RequiredError*>(&e))
        return chosen.empty() ? "a command is needed: grow, play, info or live" + see
                              : cmd.get_name() + ": " + printable(e.what()) + see;
    // What is left includes an option given without the one it needs, such as --tubes without
    // --glb. The text may quote the user's words, hence printable.
    return printable(e.what()) + see;
}

}  // namespace

// The order of the checks decides which message wins: no arguments, then "help", an unknown first
// word, help within a command, a file name slip, and last whatever CLI11 finds.
Invocation parseCommandLine(const std::vector<std::string>& args) {
    Invocation inv;
    CLI::App app(kProgramText, "tarvelin");
    // set before the commands are added: they take the program's settings
    app.formatter(helpFormatter());
    // CLI11 applies these defaults when an option is created, so they are set before the help and
    // version flags as well as before the commands.
    app.option_defaults()->group("options");
    app.set_help_flag("-h,--help", "this help");
    app.footer(kProgramFooter);
    app.set_version_flag("--version", std::string("tarvelin ") + TARVELIN_VERSION,
                         "the program's version");
    // Exactly one command: once parse returns normally, one of the four has been parsed.
    app.require_subcommand(1);

    // The options now point into inv, so it must stay in place until the parse is over; the early
    // returns only hand out its contents.
    const std::pair<Command, CLI::App*> commands[] = {
        {Command::grow, addGrow(app, inv.grow)},
        {Command::play, addPlay(app, inv.play)},
        {Command::info, addInfo(app, inv.info)},
        {Command::live, addLive(app, inv.live)},
    };
    for (const auto& [command, cmd] : commands) {
        cmd->group("commands");
        cmd->get_help_ptr()->group("options");
    }

    const std::string see = " (see tarvelin --help)";
    // Fills in the result and returns a copy, so that a check can report and leave in one
    // statement.
    auto usageError = [&](const std::string& message) {
        inv.status = kUsage;
        inv.err = "tarvelin: " + message + "\n";
        return inv;
    };
    // The same help text as for "help", but as an error: it goes to err with the usage status,
    // because nothing was asked for.
    if (args.empty()) {
        inv.status = kUsage;
        inv.err = app.help();
        return inv;
    }
    const auto command = [&](const std::string& name) -> const CLI::App* {
        for (const auto& c : commands)
            if (c.second->get_name() == name) return c.second;
        return nullptr;
    };
    // "help" alone, or "help COMMAND": that command's help
    if (args[0] == "help") {
        if (args.size() == 1) {
            inv.out = app.help();
            return inv;
        }
        // The unknown command is reported before any surplus word: "help x y" complains about x,
        // "help play y" about y.
        const CLI::App* cmd = command(args[1]);
        if (cmd == nullptr) return usageError("help: unknown command " + inQuotes(args[1]) + see);
        if (args.size() > 2)
            return usageError("help: unexpected argument " + inQuotes(args[2]) + see);
        inv.out = cmd->help(app.get_name());
        return inv;
    }
    // "-" and "--" are reported here too, since isOptionWord does not take them for options.
    if (!isOptionWord(args[0]) && command(args[0]) == nullptr)
        return usageError("unknown command " + inQuotes(args[0]) + see);
    // an option no command has, where the command should be
    if (isOptionWord(args[0]) && optionNamed(app, args[0]) == nullptr &&
        std::none_of(std::begin(commands), std::end(commands),
                     [&](const auto& c) { return optionNamed(*c.second, args[0]) != nullptr; }))
        return usageError("unknown option " + inQuotes(args[0]) + see);

    if (const CLI::App* cmd = command(args[0])) {
        // help asked for anywhere among the options, whatever else they hold
        const auto options = std::find(args.begin(), args.end(), "--");
        // Help wins over mistakes elsewhere on the line, so "play --help" works without the
        // required TIMELINE. Words after "--" do not count. args[0] is a command here, not "--",
        // so begin() + 1 never lies past the end of the range.
        if (std::any_of(args.begin() + 1, options,
                        [](const std::string& w) { return w == "-h" || w == "--help"; })) {
            inv.out = cmd->help(app.get_name());
            return inv;
        }
        const std::string slip = fileValueSlip(*cmd, args);
        if (!slip.empty()) return usageError(slip);
    }

    std::vector<std::string> reversed(args.rbegin(), args.rend());  // as CLI11 takes them
    try {
        // The catch clauses go from special to general: CLI11 derives CallForHelp and
        // CallForVersion from ParseError, so with ParseError first, a request for help or the
        // version would come out as a usage error.
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        inv.out = app.help();
        return inv;
    } catch (const CLI::CallForVersion& e) {
        inv.out = std::string(e.what()) + "\n";
        return inv;
    } catch (const CLI::ParseError& e) {
        return usageError(explain(e, app));
    }
    for (const auto& [command, cmd] : commands)
        if (cmd->parsed()) inv.command = command;
    return inv;
}

}  // namespace tarvelin::program
