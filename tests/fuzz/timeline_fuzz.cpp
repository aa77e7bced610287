// libFuzzer target for the timeline parser, the one place that reads outside
// text. Besides not crashing (AddressSanitizer and UndefinedBehaviorSanitizer
// watch every access), every answer must hold together:
// - a rejection names a line of the text (1 to its line count), says what is
//   wrong, and returns no steps;
// - an acceptance gives steps on lines in increasing order within the text,
//   and parses back to the same steps when written out again in the format
//   itself, and so it does with a `stop` after every step, since directives
//   and executions may follow one another in any order.
// A breach aborts, so the fuzzer keeps the input that shows it.
#include <tarvelin/timeline/Parser.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

using tarvelin::ParseResult;
using tarvelin::Step;

[[noreturn]] void breach(const char* what, uint64_t line) {
    std::fprintf(stderr, "timeline fuzz: %s (line %" PRIu64 ")\n", what, line);
    std::abort();
}

// Lines as the parser counts them: a last line needs no newline, and a
// newline at the very end starts no further line.
uint64_t lineCount(std::string_view text) {
    uint64_t lines = 0;
    for (char c : text) lines += c == '\n';
    if (!text.empty() && text.back() != '\n') ++lines;
    return lines;
}

const char* directive(Step::Kind k) {
    switch (k) {
        case Step::Kind::start:
            return "start";
        case Step::Kind::enable:
            return "enable";
        case Step::Kind::disable:
            return "disable";
        case Step::Kind::stop:
            return "stop";
        case Step::Kind::execute:
            break;
    }
    return nullptr;
}

// The steps written out as a timeline: hexadecimal floats keep every bit
// but a NaN's payload. With `stops`, a stop line follows every step.
std::string writeOut(const ParseResult& r, bool stops) {
    std::string out;
    char buf[128];
    for (const Step& s : r.steps) {
        if (const char* word = directive(s.kind)) {
            out += word;
        } else {
            std::snprintf(buf, sizeof buf, "%d, %d, %a, %a, %" PRIu64, s.inputs.addLevel ? 1 : 0,
                          s.inputs.removeLevel ? 1 : 0, s.inputs.aperture, s.inputs.delay,
                          s.inputs.numDiv);
            out += buf;
        }
        out += stops ? "\nstop\n" : "\n";
    }
    return out;
}

bool sameReal(double a, double b) {
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b) && std::signbit(a) == std::signbit(b);
    return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const ParseResult r = tarvelin::parseTimeline(text);
    const uint64_t lines = lineCount(text);

    if (r.error) {
        if (r.error->line < 1 || r.error->line > lines)
            breach("a rejection without a line of the text", r.error->line);
        if (r.error->message.empty()) breach("a rejection without a message", r.error->line);
        if (!r.steps.empty()) breach("a rejection with steps", r.error->line);
        return 0;
    }

    uint64_t previous = 0;
    for (const Step& s : r.steps) {
        if (s.line <= previous || s.line > lines)
            breach("a step outside the text or out of order", s.line);
        previous = s.line;
    }

    for (bool stops : {false, true}) {
        const ParseResult again = tarvelin::parseTimeline(writeOut(r, stops));
        if (again.error) breach("the written-out steps are rejected", again.error->line);
        if (again.steps.size() != r.steps.size() * (stops ? 2 : 1))
            breach("the written-out steps parse to another count", 0);
        auto b = again.steps.begin();
        for (const Step& a : r.steps) {
            const Step got = *b;
            ++b;
            const bool same = a.kind == got.kind && a.inputs.addLevel == got.inputs.addLevel &&
                              a.inputs.removeLevel == got.inputs.removeLevel &&
                              sameReal(a.inputs.aperture, got.inputs.aperture) &&
                              sameReal(a.inputs.delay, got.inputs.delay) &&
                              a.inputs.numDiv == got.inputs.numDiv;
            if (!same) breach("a written-out step parses to other values", a.line);
            if (stops) {
                if ((*b).kind != Step::Kind::stop)
                    breach("a stop line parses to another step", a.line);
                ++b;
            }
        }
    }
    return 0;
}
