// Timeline files: what `tarvelin play` replays, in the format docs/formats.md
// describes ("Timelines"): one hook or one execution of five fields a
// line. Player.h applies the steps to a node, one at a time.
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
// readTimelineFile reads a whole file ("-": standard input) in bounded
// chunks and refuses one larger than `limit` bytes as soon as it has read
// that much, so an endless input (/dev/zero) is refused quickly.
#pragma once

#include <tarvelin/core/PortText.h>
#include <tarvelin/core/Ports.h>
#include <tarvelin/core/Types.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvelin::program {

// The largest timeline a file may hold.
constexpr std::size_t kTimelineLimit = std::size_t(256) << 20;  // 256 MiB

// The five input port values of one execution, in port order.
using Inputs = FrameInputs;

struct Step {
    // execute, then the hooks in the order of Hook
    enum class Kind : uint8_t { execute, start, enable, disable, stop };
    Kind kind = Kind::execute;
    Inputs inputs;      // for execute only
    uint64_t line = 0;  // where it stands in the text, 1-based
};

constexpr Step::Kind stepKind(Hook hook) {
    return static_cast<Step::Kind>(static_cast<int>(hook) + 1);
}
// The hook a step calls; false for an execution.
constexpr bool stepHook(Step::Kind kind, Hook* hook) {
    if (kind == Step::Kind::execute) return false;
    *hook = static_cast<Hook>(static_cast<int>(kind) - 1);
    return true;
}
static_assert(stepKind(Hook::stop) == Step::Kind::stop, "the hooks in Hook's order");

// The fields of an execution, in port order: "addLevel removeLevel aperture delay numDiv".
const std::string& fieldList();

// The steps of a timeline in order, stored compactly; iterating yields each
// Step by value.
class Timeline {
public:
    class Iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = Step;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = Step;

        Step operator*() const;
        Iterator& operator++();
        bool operator==(const Iterator& o) const { return step_ == o.step_; }
        bool operator!=(const Iterator& o) const { return step_ != o.step_; }

    private:
        friend class Timeline;
        Iterator(const Timeline* t, std::size_t step, std::size_t values)
            : t_(t), step_(step), values_(values) {}
        const Timeline* t_;
        std::size_t step_, values_;
    };

    Iterator begin() const { return Iterator(this, 0, 0); }
    Iterator end() const { return Iterator(this, steps_.size(), values_.size()); }
    std::size_t size() const { return steps_.size(); }
    bool empty() const { return steps_.empty(); }
    std::size_t executions() const { return values_.size(); }

    void reserve(std::size_t steps, std::size_t executions);
    void push(const Step& s);  // s.line below 2^59
    void clear();

private:
    struct Values {
        double aperture, delay;
        uint64_t numDiv;
    };
    // per step: line << 5 | removeLevel << 4 | addLevel << 3 | kind
    std::vector<uint64_t> steps_;
    std::vector<Values> values_;  // one per execution, in order
};

struct ParseError {
    uint64_t line = 0;
    std::string message;
};

struct ParseResult {
    Timeline steps;                   // empty when error is set
    std::optional<ParseError> error;  // the first bad line
};

ParseResult parseTimeline(std::string_view text);

// Reads `name` ("-": standard input) whole into *text; false with *error
// "NAME: reason" (standard input named <stdin>) when it cannot be read or
// holds more than `limit` bytes.
bool readTimelineFile(const std::string& name, std::size_t limit, std::string* text,
                      std::string* error);

// The field readers, shared with the command-line options, are the core's
// (tarvelin/core/PortText.h): parseBool, parseReal, parseCount.

}  // namespace tarvelin::program
