/*
 * Supplies the wording of the help and bends CLI11's generated help into the program's own layout.
 * The constants and tubesHelp give the text, and helpFormatter hands out a Formatter whose
 * make_help sets the order of the sections. The groups of options are still built by CLI11, which
 * calls back into the make_option_ overrides for the name, value type and description of an
 * option. Nothing but the column width and a label is set on the formatter, and both are fixed
 * when it is built.
 */
#include "cli/Help.h"

#include <tarvelin/tubes/Tubes.h>
#include "export/Glb.h"

#include <tarvelin/core/tarvelinPlugIn.h>

#include <fmt/format.h>

#include <cstdio>

#include <sstream>

namespace tarvelin::program {

// A const array at namespace scope is private to its file by default; the extern declarations in
// Help.h, seen first, are what let other files link to these texts.
const char kProgramText[] =
    "Runs the tarvelin tree node the way its host does (start, then one execution\n"
    "per frame with all five inputs set) and shows or exports what it publishes.";

const char kProgramFooter[] =
    "  tarvelin COMMAND --help   options of one command\n"
    "  tarvelin --version        the program's version";

const char kGrowText[] =
    "Holds add-level true for --levels executions, then false, executing until\n"
    "two executions in a row publish the same list (or --max-executions), and\n"
    "draws the final tree.";

const char kPlayText[] =
    "Plays a timeline file ('-' reads standard input): each line calls a hook\n"
    "(start, enable, disable, stop) or executes with five inputs in port order,\n"
    "    addLevel removeLevel aperture delay numDiv\n"
    "and the whole file is checked before anything runs. The format:\n"
    "docs/formats.md, \"Timelines\".";

const char kInfoText[] =
    "Asks the plug-in class what the host asks it: its name and description,\n"
    "execution and time mode, and for each port its key, direction, type and\n"
    "display name.";

const char kLiveText[] =
    "Serves a page at http://ADDR:PORT/ (printed first) where the node runs at\n"
    "--rate while running: its five ports as controls, the hooks, run, pause and\n"
    "step, and the tree in 3D as it grows. The node is started at once, its\n"
    "ports holding --divisions, --aperture and --delay as grow starts with\n"
    "them, or --play's timeline (checked whole first) is replayed while the\n"
    "page is served and the node left paused where it stopped. Only the page's\n"
    "own files are served, only to a Host naming the address served and to\n"
    "WebSockets of the page's own origin. SIGINT, SIGTERM or SIGHUP, during\n"
    "the replay too, stops the node, closes every page, writes the trace and\n"
    "ends with status 0; a --trace FIFO is written when its reader comes, and\n"
    "any of the three once more gives that up (status 1).";

// Works the figures out from the list capacity and the size functions rather than quoting them, so
// the text follows when any of these change. The line breaks are part of the text.
std::string tubesHelp() {
    // the largest tree: every segment of the longest list, each child end a
    // point of its own besides the root
    const std::size_t segments = tarvelinPlugIn::kListCapacity / 2;
    const int sides = TubeOptions{}.sides;
    // Zero sides asks for the size without tubes, the "lines alone" figure. The points are one
    // more than the segments: 3 segments need 4.
    const std::size_t lines = glbBinaryBytes(segments, segments + 1, 0);
    const std::size_t all = glbBinaryBytes(segments, segments + 1, sides);
    // Serves for both the millions and the megabytes, so MB here is 1,000,000 bytes. Being a
    // double, it also turns the integer counts into the floating values that {:.2f} and {:.0f}
    // require.
    const double mega = 1e6;
    return fmt::format(
        "with --glb: a solid mesh too, a tapered tube of SIDES\n"
        "sides ({} to {}, {}) per segment, with normals. The\n"
        "largest tree's at {} sides: {:.2f} M triangles, {:.2f} M\n"
        "vertices, a file of {:.0f} MB (lines alone: {:.0f} MB)",
        kMinTubeSides, kMaxTubeSides, sides, sides, tubeTriangles(segments, sides) / mega,
        tubeVertices(segments, sides) / mega, all / mega, lines / mega);
}

namespace {

// Each override replaces one piece of CLI11's layout; pieces not overridden, such as make_groups
// and make_positionals, keep the library's behaviour.
class Formatter : public CLI::Formatter {
public:
    Formatter() {
        column_width(22);
        label("Positionals", "arguments");
    }

    // Tells the program from a command by whether the app has a parent, because the two use
    // description and footer differently. The program prints its description above the lists and
    // its footer below them; a command prints its footer above.
    std::string make_help(const CLI::App* app, std::string name,
                          CLI::AppFormatMode mode) const override {
        // a command's footer is its text, its description the line the program lists
        const bool command = app->get_parent() != nullptr;
        std::ostringstream out;
        out << make_usage(app, name) << "\n"
            << (command ? make_footer(app) : make_description(app)) << make_positionals(app)
            << make_groups(app, mode) << make_subcommands(app, mode);
        // A command's footer has already been printed as its text, so printing it here too would
        // show it twice.
        if (!command) out << "\n" << make_footer(app);
        return out.str();
    }

    // Builds the first line from what the app defines. The program, having subcommands, gets
    // "usage: tarvelin COMMAND [OPTIONS]"; a command with one positional named FILE gets that name
    // before "[OPTIONS]".
    std::string make_usage(const CLI::App* app, std::string name) const override {
        std::string usage = "usage: " + name;
        // The empty filter asks for the subcommands defined. Called without an argument,
        // get_subcommands returns those found on the parsed command line instead, and COMMAND
        // would be missing from plain help.
        if (!app->get_subcommands({}).empty()) usage += " COMMAND";
        for (const CLI::Option* opt : app->get_options())
            if (opt->get_positional()) usage += " " + opt->get_name(true, false);
        return usage + " [OPTIONS]\n";
    }

    // Starts from CLI11's own spelling and edits it in two passes: braces with their content go,
    // then a space follows each comma. "--tubes{6}" becomes "--tubes" and "-h,--help" becomes "-h,
    // --help".
    std::string make_option_name(const CLI::Option* opt, bool positional) const override {
        std::string name = CLI::Formatter::make_option_name(opt, positional);
        // a flag's value when given bare ("--tubes{6}") is told in its text
        for (std::size_t at = name.find('{'); at != std::string::npos; at = name.find('{', at)) {
            // After the erase, the search resumes at the same index, where the text behind the
            // brace now stands. A brace left open ends the loop with the name as it is.
            const std::size_t end = name.find('}', at);
            if (end == std::string::npos) break;
            name.erase(at, end - at + 1);
        }
        // Resuming two characters on steps over the comma and the space just put in; resuming at
        // the comma itself would find it again without end.
        for (std::size_t at = name.find(','); at != std::string::npos; at = name.find(',', at + 2))
            name.replace(at, 1, ", ");
        return name;
    }

    // the value's type after the name, nothing else: defaults go with the text
    std::string make_option_opts(const CLI::Option* opt) const override {
        // Type size 0 is CLI11's mark of a flag that takes no value.
        if (opt->get_positional() || opt->get_type_size() == 0) return "";
        // an optional value ("[=SIDES]") is written against the name
        const std::string type = opt->get_type_name();
        // Gives "--csv FILE" but "--tubes[=SIDES]". The first character is read unchecked, so an
        // option that takes a value needs a non-empty type name.
        return (type.front() == '[' ? "" : " ") + type;
    }

    std::string make_option_desc(const CLI::Option* opt) const override {
        // The default is the string set with default_str, so a default of 30 adds " (30)" and an
        // empty one adds no brackets.
        const std::string& shown = opt->get_default_str();
        return opt->get_description() + (shown.empty() ? "" : " (" + shown + ")");
    }
};

}  // namespace

std::shared_ptr<CLI::FormatterBase> helpFormatter() { return std::make_shared<Formatter>(); }

}  // namespace tarvelin::program
