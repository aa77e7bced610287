// tarvelin: runs the tree node as the host would, without the host.
//   tarvelin grow   grows a full tree and draws it
//   tarvelin play   replays a timeline of input values and hooks
//   tarvelin info   the patch as the host sees it
// Exit status: 0 done, 1 an output could not be written or the node
// misbehaved, 2 bad command line or bad timeline (nothing run, nothing written).
#include "Driver.h"
#include "Export.h"
#include "Render.h"
#include "Run.h"
#include "Timeline.h"
#include "Trace.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#ifndef TARVELIN_VERSION
#define TARVELIN_VERSION "unknown"
#endif

using namespace tarvelin::program;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kUsage = 2;
constexpr int kFailed = 1;

const char kMainHelp[] =
    "usage: tarvelin COMMAND [OPTIONS]\n"
    "\n"
    "Runs the tarvelin tree node the way its host does (start, then one execution\n"
    "per frame with all five inputs set) and shows or exports what it publishes.\n"
    "\n"
    "commands:\n"
    "  grow      grow a full tree until it settles and draw it (tree.png)\n"
    "  play      replay a timeline file of input values and hooks\n"
    "  info      the patch as the host sees it: name, modes, ports\n"
    "\n"
    "  tarvelin COMMAND --help   options of one command\n"
    "  tarvelin --version        the program's version\n";

const char kGrowHelp[] =
    "usage: tarvelin grow [OPTIONS]\n"
    "\n"
    "Holds add-level true for --levels executions, then false, executing until\n"
    "two executions in a row publish the same list (or --max-executions), and\n"
    "draws the final tree.\n"
    "\n"
    "  --levels N          levels to add, root included, 0 to 13 (13)\n"
    "  --divisions N       children per branch point; above 3 acts as 3 (3)\n"
    "  --aperture RAD      tilt of each branch from its parent, radians (0.5)\n"
    "  --delay D           growth easing; 0.9 gives full length at once, above 2\n"
    "                      the node keeps regenerating (1)\n"
    "  --max-executions N  stop after N executions in all (1000)\n"
    "  --png FILE          picture of the final tree (tree.png)\n"
    "  --csv FILE          the final list: x,y,z,w, one entry a line\n"
    "  --obj FILE          the final segments as Wavefront OBJ lines\n"
    "  --frames DIR        one picture per execution, frame-00001.png, ..., in one\n"
    "                      framing for the whole run (runs the growth twice)\n"
    "  --size W[xH]        picture size in pixels (1024x1024)\n";

const char kPlayHelp[] =
    "usage: tarvelin play TIMELINE [OPTIONS]\n"
    "\n"
    "Plays a timeline file ('-' reads standard input). Each line is a directive,\n"
    "start, enable, disable or stop, which calls that hook, or an execution of\n"
    "five fields in port order:\n"
    "    addLevel removeLevel aperture delay numDiv\n"
    "booleans 0, 1, true or false; aperture (radians) and delay any C number\n"
    "(decimal, hex float, inf, nan); numDiv an unsigned 64-bit decimal. Fields are\n"
    "separated by white space and/or a comma; '#' starts a comment. The node is\n"
    "started before the first execution unless a start line comes first. The\n"
    "whole file is checked before anything runs.\n"
    "\n"
    "  --trace FILE    one line per execution: N ENTRIES DIGEST ('-': standard output)\n"
    "  --csv FILE      the last published list: x,y,z,w\n"
    "  --obj FILE      the last published segments as Wavefront OBJ lines\n"
    "  --png FILE      picture of the last published list\n"
    "  --frames DIR    one picture per execution in one framing (plays twice)\n"
    "  --size W[xH]    picture size in pixels (1024x1024)\n";

const char kInfoHelp[] =
    "usage: tarvelin info\n"
    "\n"
    "Asks the plug-in class what the host asks it: its name and description,\n"
    "execution and time mode, and for each port its key, direction, type and\n"
    "display name.\n";

[[noreturn]] void die(int status, const std::string& message) {
    std::fprintf(stderr, "tarvelin: %s\n", message.c_str());
    std::exit(status);
}

// --name VALUE, --name=VALUE, flags; positionals in order.
struct CommandLine {
    std::map<std::string, std::string> values;
    std::vector<std::string> positional;
    bool help = false;
};

CommandLine parseOptions(const std::string& command, int argc, char** argv, int first,
                         const std::vector<std::string>& valued) {
    CommandLine cl;
    for (int k = first; k < argc; ++k) {
        std::string a = argv[k];
        if (a == "--help" || a == "-h") {
            cl.help = true;
            continue;
        }
        if (a.size() > 1 && a[0] == '-' && a != "-") {
            std::string name = a, value;
            bool inline_value = false;
            const std::size_t eq = a.find('=');
            if (eq != std::string::npos) {
                name = a.substr(0, eq);
                value = a.substr(eq + 1);
                inline_value = true;
            }
            if (std::find(valued.begin(), valued.end(), name) == valued.end())
                die(kUsage, "unknown option '" + name + "' for " + command + " (see tarvelin " +
                                command + " --help)");
            if (!inline_value) {
                if (k + 1 >= argc) die(kUsage, "option " + name + " needs a value");
                value = argv[++k];
            }
            cl.values[name] = value;
        } else {
            cl.positional.push_back(a);
        }
    }
    return cl;
}

uint64_t countOption(const CommandLine& cl, const std::string& name, uint64_t fallback) {
    auto it = cl.values.find(name);
    if (it == cl.values.end()) return fallback;
    uint64_t v = 0;
    std::string why;
    if (!parseCount(it->second, &v, &why)) die(kUsage, name + ": " + why);
    return v;
}

double realOption(const CommandLine& cl, const std::string& name, double fallback) {
    auto it = cl.values.find(name);
    if (it == cl.values.end()) return fallback;
    double v = 0;
    std::string why;
    if (!parseReal(it->second, &v, &why)) die(kUsage, name + ": " + why);
    return v;
}

std::string textOption(const CommandLine& cl, const std::string& name,
                       const std::string& fallback) {
    auto it = cl.values.find(name);
    if (it == cl.values.end()) return fallback;
    if (it->second.empty()) die(kUsage, name + " needs a non-empty value");
    return it->second;
}

// "execution k of n" on a terminal, redrawn at most five times a second.
class Progress {
public:
    explicit Progress(uint64_t total) : total_(total), tty_(isatty(STDERR_FILENO) == 1) {}
    void update(uint64_t k) {
        if (!tty_) return;
        const auto now = Clock::now();
        if (now - last_ < std::chrono::milliseconds(200)) return;
        last_ = now;
        shown_ = true;
        if (total_ > 0)
            std::fprintf(stderr, "\rexecution %" PRIu64 " of %" PRIu64, k, total_);
        else
            std::fprintf(stderr, "\rexecution %" PRIu64, k);
        std::fflush(stderr);
    }
    void done() {
        if (shown_) std::fprintf(stderr, "\r\033[K");
        shown_ = false;
    }

private:
    uint64_t total_;
    bool tty_;
    bool shown_ = false;
    Clock::time_point last_ = Clock::now();  // quiet for the first moment
};

void makeFolder(const std::string& dir) {
    if (mkdir(dir.c_str(), 0777) == 0) return;
    struct stat st;
    if (errno == EEXIST && stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return;
    die(kFailed,
        dir + ": " + (errno == EEXIST ? "exists and is not a folder" : std::strerror(errno)));
}

// An output that cannot be written is reported before the run, not after it.
void checkWritable(const std::string& path, bool folder) {
    if (path.empty() || path == "-") return;
    struct stat st;
    if (folder && stat(path.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) die(kFailed, path + ": exists and is not a folder");
        if (access(path.c_str(), W_OK | X_OK) != 0)
            die(kFailed, path + ": " + std::strerror(errno));
        return;
    }
    if (!folder && (path.back() == '/' || (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))))
        die(kFailed, path + ": is a folder, not a file name");
    std::string parent = path;
    while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
    const std::size_t slash = parent.rfind('/');
    parent = slash == std::string::npos ? "." : slash == 0 ? "/" : parent.substr(0, slash);
    if (stat(parent.c_str(), &st) != 0) die(kFailed, path + ": " + std::strerror(errno));
    if (!S_ISDIR(st.st_mode)) die(kFailed, path + ": " + std::strerror(ENOTDIR));
    if (access(parent.c_str(), W_OK | X_OK) != 0) die(kFailed, path + ": " + std::strerror(errno));
}

void writeOrDie(const std::string& path, const std::function<bool(std::FILE*)>& body) {
    std::string why;
    if (!writeWhole(path, body, &why)) die(kFailed, why);
}

void writePicture(const std::string& path, const Snapshot& s, const Framing& f, ImageSize size) {
    std::string cairoWhy;
    std::string why;
    if (!writeWhole(
            path, [&](std::FILE* out) { return writePng(out, s, f, size, &cairoWhy); }, &why))
        die(kFailed, cairoWhy.empty() ? why : path + ": " + cairoWhy);
}

std::string frameName(const std::string& dir, uint64_t n) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%05" PRIu64 ".png", n);
    return dir + "/" + name;
}

// Levels that a list of `segments` shows with numDiv children per point, or
// none when that cannot be told (no children, or a list grown with another numDiv).
std::optional<uint64_t> levelsShown(uint64_t segments, uint64_t numDiv) {
    const uint64_t n = std::min<uint64_t>(numDiv, 3);
    if (n == 0) return std::nullopt;
    uint64_t total = 0, layer = 1;
    for (uint64_t levels = 1; levels <= 13; ++levels) {
        if (total == segments) return levels;
        layer *= n;
        total += layer;
    }
    return std::nullopt;
}

std::string fmt(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.4g", v);
    return buf;
}

void printSummary(std::FILE* out, const char* command, const RunResult& r,
                  std::optional<uint64_t> levels, double seconds) {
    const uint64_t segments = r.last.size() / 2;
    std::fprintf(out, "%s: ", command);
    if (levels) std::fprintf(out, "%" PRIu64 " levels, ", *levels);
    std::fprintf(out, "%" PRIu64 " segments, %zu entries\n", segments, r.last.size());
    float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    bool any = false;
    for (const Entry4& e : r.last) {
        const float v[3] = {e.x, e.y, e.z};
        if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2])) continue;
        for (int a = 0; a < 3; ++a) {
            lo[a] = any ? std::min(lo[a], v[a]) : v[a];
            hi[a] = any ? std::max(hi[a], v[a]) : v[a];
        }
        any = true;
    }
    if (any)
        std::fprintf(out, "bounds: x %s to %s, y %s to %s, z %s to %s\n", fmt(lo[0]).c_str(),
                     fmt(hi[0]).c_str(), fmt(lo[1]).c_str(), fmt(hi[1]).c_str(), fmt(lo[2]).c_str(),
                     fmt(hi[2]).c_str());
    else
        std::fprintf(out, "bounds: none (no finite entries)\n");
    std::fprintf(out, "%" PRIu64 " executions in %.2f s\n", r.executions, seconds);
}

struct Exports {
    std::string csv, obj, png, frames;
    ImageSize size;
};

Exports exportOptions(const CommandLine& cl, const std::string& defaultPng) {
    Exports x;
    x.csv = textOption(cl, "--csv", "");
    x.obj = textOption(cl, "--obj", "");
    x.png = textOption(cl, "--png", defaultPng);
    x.frames = textOption(cl, "--frames", "");
    // only the trace goes to standard output; a file named "-" is a slip
    for (const auto& [name, value] :
         {std::pair{"--csv", x.csv}, {"--obj", x.obj}, {"--png", x.png}, {"--frames", x.frames}})
        if (value == "-")
            die(kUsage, std::string(name) + ": needs a file name ('-' is only for --trace)");
    auto it = cl.values.find("--size");
    std::string why;
    if (it != cl.values.end() && !parseSize(it->second, &x.size, &why))
        die(kUsage, "--size: " + why);
    return x;
}

void checkExports(const Exports& x) {
    checkWritable(x.csv, false);
    checkWritable(x.obj, false);
    checkWritable(x.png, false);
    checkWritable(x.frames, true);
}

void writeExports(const Exports& x, const Snapshot& last, std::FILE* report) {
    if (!x.png.empty()) {
        Framing f;
        f.include(last);
        writePicture(x.png, last, f, x.size);
        std::fprintf(report, "wrote %s (%dx%d)\n", x.png.c_str(), x.size.width, x.size.height);
    }
    if (!x.csv.empty()) {
        writeOrDie(x.csv, [&](std::FILE* out) { return writeCsv(out, last); });
        std::fprintf(report, "wrote %s\n", x.csv.c_str());
    }
    if (!x.obj.empty()) {
        writeOrDie(x.obj, [&](std::FILE* out) { return writeObj(out, last); });
        std::fprintf(report, "wrote %s\n", x.obj.c_str());
    }
}

// With --frames a first run fixes one framing for every picture; the node is
// deterministic, so the second run publishes the same snapshots.
template <typename RunFn>
RunResult runWithFrames(const Exports& x, RunFn run, uint64_t total) {
    Framing framing;
    if (!x.frames.empty()) {
        Progress p(total);
        RunResult first = run([&](uint64_t n, const Snapshot& s, std::string*) {
            framing.include(s);
            p.update(n);
            return true;
        });
        p.done();
        if (!first.error.empty()) die(kFailed, first.error);
        makeFolder(x.frames);
    }
    Progress p(total);
    RunResult r = run([&](uint64_t n, const Snapshot& s, std::string* error) {
        p.update(n);
        if (x.frames.empty()) return true;
        std::string cairoWhy, why;
        const std::string path = frameName(x.frames, n);
        if (writeWhole(
                path, [&](std::FILE* out) { return writePng(out, s, framing, x.size, &cairoWhy); },
                &why))
            return true;
        *error = cairoWhy.empty() ? why : path + ": " + cairoWhy;
        return false;
    });
    p.done();
    if (!r.error.empty()) die(kFailed, r.error);
    return r;
}

int grow(int argc, char** argv) {
    const CommandLine cl =
        parseOptions("grow", argc, argv, 2,
                     {"--levels", "--divisions", "--aperture", "--delay", "--png", "--csv", "--obj",
                      "--frames", "--size", "--max-executions"});
    if (cl.help) {
        std::fputs(kGrowHelp, stdout);
        return 0;
    }
    if (!cl.positional.empty()) die(kUsage, "grow takes no argument '" + cl.positional[0] + "'");
    GrowPlan plan;
    plan.levels = countOption(cl, "--levels", plan.levels);
    if (plan.levels > 13) die(kUsage, "--levels: at most 13 (the root included)");
    plan.inputs.numDiv = countOption(cl, "--divisions", plan.inputs.numDiv);
    plan.inputs.aperture = realOption(cl, "--aperture", plan.inputs.aperture);
    plan.inputs.delay = realOption(cl, "--delay", plan.inputs.delay);
    plan.maxExecutions = countOption(cl, "--max-executions", plan.maxExecutions);
    if (plan.maxExecutions == 0) die(kUsage, "--max-executions: at least 1");
    const Exports x = exportOptions(cl, "tree.png");
    checkExports(x);

    const auto t0 = Clock::now();
    const RunResult r = runWithFrames(
        x, [&](const EachExecution& each) { return runGrow(plan, each); }, 0);
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();

    writeExports(x, r.last, stdout);
    std::optional<uint64_t> levels = levelsShown(r.last.size() / 2, r.numDiv);
    if (!levels || r.last.empty()) levels = plan.levels;
    printSummary(stdout, "grow", r, levels, seconds);
    if (!r.settled)
        std::fprintf(stdout, "not settled: stopped at --max-executions %" PRIu64 "\n",
                     plan.maxExecutions);
    if (!x.frames.empty())
        std::fprintf(stdout, "wrote %" PRIu64 " frames in %s\n", r.executions, x.frames.c_str());
    return 0;
}

int play(int argc, char** argv) {
    const CommandLine cl = parseOptions(
        "play", argc, argv, 2, {"--trace", "--csv", "--obj", "--png", "--frames", "--size"});
    if (cl.help) {
        std::fputs(kPlayHelp, stdout);
        return 0;
    }
    if (cl.positional.size() != 1)
        die(kUsage, cl.positional.empty()
                        ? "play needs a TIMELINE file ('-' for standard input)"
                        : "play takes one TIMELINE, not '" + cl.positional[1] + "'");
    const std::string file = cl.positional[0];
    const std::string shown = file == "-" ? "<stdin>" : file;
    const Exports x = exportOptions(cl, "");
    const std::string trace = textOption(cl, "--trace", "");

    // the whole file is read and checked before the node is made
    std::string text;
    if (file == "-") {
        std::ostringstream ss;
        ss << std::cin.rdbuf();
        text = ss.str();
    } else {
        std::FILE* in = std::fopen(file.c_str(), "rb");
        if (in == nullptr) die(kUsage, shown + ": " + std::strerror(errno));
        char buf[1 << 16];
        std::size_t got;
        while ((got = std::fread(buf, 1, sizeof buf, in)) > 0) text.append(buf, got);
        const bool bad = std::ferror(in);
        const int err = errno;
        std::fclose(in);
        if (bad) die(kUsage, shown + ": " + std::strerror(err));
    }
    const ParseResult parsed = parseTimeline(text);
    if (parsed.error)
        die(kUsage,
            shown + ":" + std::to_string(parsed.error->line) + ": " + parsed.error->message);
    checkExports(x);
    checkWritable(trace, false);
    uint64_t total = 0;
    for (const Step& s : parsed.steps) total += s.kind == Step::Kind::execute;

    std::string lines;
    const auto t0 = Clock::now();
    const RunResult r = runWithFrames(
        x,
        [&](const EachExecution& each) {
            lines.clear();
            return runTimeline(parsed.steps,
                               [&](uint64_t n, const Snapshot& s, std::string* error) {
                                   if (!trace.empty()) lines += traceLine(n, s) + "\n";
                                   return each(n, s, error);
                               });
        },
        total);
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();

    // with the trace on standard output, the report goes to standard error
    std::FILE* report = trace == "-" ? stderr : stdout;
    if (trace == "-") {
        std::fwrite(lines.data(), 1, lines.size(), stdout);
        if (std::fflush(stdout) != 0)
            die(kFailed, std::string("standard output: ") + std::strerror(errno));
    } else if (!trace.empty()) {
        writeOrDie(trace, [&](std::FILE* out) {
            return std::fwrite(lines.data(), 1, lines.size(), out) == lines.size();
        });
        std::fprintf(report, "wrote %s\n", trace.c_str());
    }
    writeExports(x, r.last, report);
    printSummary(report, "play", r,
                 r.last.empty() ? std::nullopt : levelsShown(r.last.size() / 2, r.numDiv), seconds);
    if (!x.frames.empty())
        std::fprintf(report, "wrote %" PRIu64 " frames in %s\n", r.executions, x.frames.c_str());
    return 0;
}

const char* executionModeName(long m) {
    return m == 1 ? "provider: executed when its output is needed" : "?";
}
const char* timeModeName(long m) {
    return m == 0 ? "none: its result does not depend on time" : "?";
}

int info(int argc, char** argv) {
    const CommandLine cl = parseOptions("info", argc, argv, 2, {});
    if (cl.help) {
        std::fputs(kInfoHelp, stdout);
        return 0;
    }
    if (!cl.positional.empty()) die(kUsage, "info takes no argument '" + cl.positional[0] + "'");
    const PatchInfo p = describePatch();
    std::printf("name            %s\n", p.name.c_str());
    std::printf("description     %s\n", p.description.c_str());
    std::printf("execution mode  %ld (%s)\n", p.executionMode, executionModeName(p.executionMode));
    std::printf("time mode       %ld (%s)\n", p.timeMode, timeModeName(p.timeMode));
    std::printf("settings        %s\n", p.hasSettingsKeys ? "internal settings" : "none");
    std::printf("\n%-18s %-9s %-24s %s\n", "port", "direction", "type", "display name");
    for (const PortInfo& port : p.ports)
        std::printf("%-18s %-9s %-24s %s\n", port.key.c_str(), port.direction.c_str(),
                    port.type.c_str(), port.displayName.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs(kMainHelp, stderr);
        return kUsage;
    }
    const std::string command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(kMainHelp, stdout);
        return 0;
    }
    if (command == "--version") {
        std::printf("tarvelin %s\n", TARVELIN_VERSION);
        return 0;
    }
    if (command == "grow") return grow(argc, argv);
    if (command == "play") return play(argc, argv);
    if (command == "info") return info(argc, argv);
    die(kUsage, "unknown command '" + command + "' (see tarvelin --help)");
}
