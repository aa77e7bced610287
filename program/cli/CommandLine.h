// The command line, `tarvelin COMMAND [OPTIONS]`, read with CLI11.
//
// parseCommandLine takes the arguments after the program's name and says
// which command to run with which options (cli/Options.h), or, when nothing
// is to run, what to print and the exit status: help or the version on
// standard output with 0 (a command's help for "help COMMAND" and for -h or
// --help anywhere before a "--", whatever else the line holds); a bad command
// line on standard error as "tarvelin: ..." with 2 (an unknown command or
// option, a value its reader or range refuses, a missing value, an option
// given twice, '-' for an output other than --trace, a file value starting
// with "--" given apart from its option rather than as --csv=--obj). What the
// user typed is shown as tarvelin/core/Printable.h shows it. Nothing is written and
// the program is not ended here.
//
// A new option: a field in Options.h and one line in its command's adder in
// CommandLine.cpp (every output of grow and play: addExportOptions). A new
// command: its options in Options.h and in Invocation, a Command value, an
// adder in CommandLine.cpp, and its case in main.
#pragma once

#include "cli/Options.h"

#include <string>
#include <vector>

namespace tarvelin::program {

enum class Command { none, grow, play, info, live };

struct Invocation {
    Command command = Command::none;  // none: print out and err, exit with status
    GrowOptions grow;
    PlayOptions play;
    InfoOptions info;
    LiveOptions live;
    int status = 0;
    std::string out;  // for standard output
    std::string err;  // for standard error
};

Invocation parseCommandLine(const std::vector<std::string>& args);

}  // namespace tarvelin::program
