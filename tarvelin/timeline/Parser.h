// Timeline files: what `tarvelin play` replays, in the format docs/formats.md
// describes ("Timelines"): one hook or one execution of five fields a
// line.
//
// parseTimeline checks the whole text before anything runs: it returns either
// every step or the first bad line (1-based, counted in 64 bits) with a
// message. It is a pure function of its input: no exceptions escape but
// std::bad_alloc, nothing global is touched, any byte sequence is accepted as
// input. Messages show every byte outside printable ASCII as \xNN. The parsed
// form takes 8 bytes per directive and 32 per execution, reserved once: about
// 1.6 times the size of the text at most for directives ("stop"), 3.2 times
// for executions ("0 0 0 0 0").
//
#pragma once

#include <tarvelin/timeline/Timeline.h>

#include <tarvelin/core/PortText.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvelin {

// The fields of an execution, in port order: "addLevel removeLevel aperture delay numDiv".
const std::string& fieldList();

struct ParseError {
    uint64_t line = 0;
    std::string message;
};

struct ParseResult {
    Timeline steps;                   // empty when error is set
    std::optional<ParseError> error;  // the first bad line
};

ParseResult parseTimeline(std::string_view text);

// The field readers, shared with the command-line options, are the core's
// (tarvelin/core/PortText.h): parseBool, parseReal, parseCount.

}  // namespace tarvelin
