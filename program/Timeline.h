// Timeline files: what `tarvelin play` replays.
//
// One item a line; `#` starts a comment; blank lines are skipped. A field
// separator is white space, a comma, or a comma with white space around it
// (so "1, 0, 0.5, 1, 3" and "1 0 0.5 1 3" are the same line; two commas in a
// row leave an empty field, which is an error).
//   execution line: addLevel removeLevel aperture delay numDiv
//   directive line: start | enable | disable | stop
// parseTimeline checks the whole text before anything runs: it returns either
// every step or the first bad line (1-based) with a message. It is a pure
// function of its input: no exceptions escape, nothing global is touched, any
// byte sequence is accepted as input.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvelin::program {

// The five input port values of one execution, in port order.
struct Inputs {
    bool addLevel = false;
    bool removeLevel = false;
    double aperture = 0.0;  // radians
    double delay = 0.0;
    uint64_t numDiv = 0;
};

struct Step {
    enum class Kind { execute, start, enable, disable, stop };
    Kind kind = Kind::execute;
    Inputs inputs;  // for execute only
    int line = 0;   // where it stands in the text, 1-based
};

struct ParseError {
    int line = 0;
    std::string message;
};

struct ParseResult {
    std::vector<Step> steps;          // empty when error is set
    std::optional<ParseError> error;  // the first bad line
};

ParseResult parseTimeline(std::string_view text);

// The field readers, shared with the command-line options. Each reads the
// whole field or fails with a message saying what is wrong.
bool parseBool(std::string_view field, bool* out, std::string* message);
// Any number strtod reads whole in the C locale: decimal, hexadecimal float,
// inf, nan, signs; out-of-range values read as strtod gives them (inf, 0).
bool parseReal(std::string_view field, double* out, std::string* message);
// An unsigned 64-bit decimal integer: digits only, at most 18446744073709551615.
bool parseCount(std::string_view field, uint64_t* out, std::string* message);

}  // namespace tarvelin::program
