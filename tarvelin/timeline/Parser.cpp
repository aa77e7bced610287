// Timeline parser: a pure function over the text, see Parser.h.
#include <tarvelin/timeline/Parser.h>

#include <tarvelin/core/PortText.h>
#include <tarvelin/core/Printable.h>
#include <tarvelin/timeline/Lines.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace tarvelin {
namespace {

// A newline is not listed because Lines already splits there; the carriage return is, so lines
// ending in CR LF read like those ending in LF.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Well-formed UTF-8: no stray continuation bytes, no overlong forms, no
// surrogates, nothing above U+10FFFF.
bool isUtf8(std::string_view s) {
    std::size_t k = 0;
    while (k < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[k]);
        if (c < 0x80) {
            ++k;
            continue;
        }
        int more;
        unsigned char lo = 0x80, hi = 0xbf;  // range of the second byte
        // Lead bytes c0 and c1 could only start overlong two-byte forms, and 80 to bf are
        // continuation bytes, so both groups fall through to the refusal.
        if (c >= 0xc2 && c <= 0xdf) {
            more = 1;
        } else if (c >= 0xe0 && c <= 0xef) {
            more = 2;
            // The second byte's range is enough to rule out the bad longer forms: e0 80 80 would
            // be an overlong U+0000, ed a0 80 the surrogate U+D800, and f4 90 80 80 the value
            // U+110000.
            if (c == 0xe0) lo = 0xa0;
            if (c == 0xed) hi = 0x9f;
        } else if (c >= 0xf0 && c <= 0xf4) {
            more = 3;
            if (c == 0xf0) lo = 0x90;
            if (c == 0xf4) hi = 0x8f;
        } else {
            return false;
        }
        // A line ending in e2 82 has two bytes left where three are needed; it is refused here,
        // before s[k + m] could run past the end.
        if (s.size() - k <= static_cast<std::size_t>(more)) return false;
        for (int m = 1; m <= more; ++m) {
            const unsigned char d = static_cast<unsigned char>(s[k + m]);
            const unsigned char dlo = m == 1 ? lo : 0x80, dhi = m == 1 ? hi : 0xbf;
            if (d < dlo || d > dhi) return false;
        }
        k += more + 1;
    }
    return true;
}

// The fields of one comment-free line: the first five kept, all counted.
struct LineFields {
    std::string_view first[kInputPortCount];
    std::size_t count = 0;
};

// Splits a line into fields; false with a message on an empty field.
bool splitFields(std::string_view s, LineFields* fields, std::string* message) {
    std::size_t k = 0;
    const std::size_t n = s.size();
    auto skipSpace = [&] {
        while (k < n && isSpace(s[k])) ++k;
    };
    skipSpace();
    while (k < n) {
        if (s[k] == ',') {
            *message = "empty field before a comma";
            return false;
        }
        const std::size_t begin = k;
        while (k < n && !isSpace(s[k]) && s[k] != ',') ++k;
        // Fields past the fifth are counted but not stored, so the array cannot overrun and the
        // caller can still report the true number.
        if (fields->count < kInputPortCount)
            fields->first[fields->count] = s.substr(begin, k - begin);
        ++fields->count;
        skipSpace();
        // One comma, with or without spaces around it, separates just as spaces alone do. In 1,,2
        // the second comma is left for the top of the loop, which refuses it as an empty field.
        if (k < n && s[k] == ',') {
            ++k;
            skipSpace();
            if (k == n) {
                *message = "empty field after the last comma";
                return false;
            }
        }
    }
    return true;
}

// Upper bounds of the directives and executions in a text, from the first
// character of each line, so the parsed form is reserved once: an execution
// starts with a Boolean (0, 1, t, f), a directive with another letter.
void countItems(std::string_view text, std::size_t* directives, std::size_t* executions) {
    *directives = *executions = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t eol = text.find('\n', at);
        if (eol == std::string_view::npos) eol = text.size();
        while (at < eol && isSpace(text[at])) ++at;
        if (at < eol && text[at] != '#') {
            const char c = text[at];
            // A line counts by its first character even if it later proves wrong: the lines
            // "stop", "0 0 0 0 0" and "# x" give one directive and one execution.
            ++(c == '0' || c == '1' || c == 't' || c == 'f' ? *executions : *directives);
        }
        at = eol + 1;
    }
}

// Needs all five fields present. It stops at the first bad value, which may leave *in partly
// filled, so the caller drops the step.
bool parseExecution(const PortReader& reader, const LineFields& fields, Inputs* in,
                    std::string* message) {
    for (std::size_t f = 0; f < kInputPortCount; ++f) {
        std::string what;
        if (!reader.read(kPorts[f], fields.first[f], in, &what)) {
            *message = "field " + std::to_string(f + 1) + " (" + kPorts[f].field + "): " + what;
            return false;
        }
    }
    return true;
}

bool parseDirective(std::string_view word, Step::Kind* kind) {
    Hook hook;
    if (!findHook(word, &hook)) return false;
    *kind = stepKind(hook);
    return true;
}

}  // namespace

const std::string& fieldList() {
    static const std::string list = [] {
        std::string s;
        for (std::size_t k = 0; k < kInputPortCount; ++k)
            s += (k ? " " : "") + std::string(kPorts[k].field);
        return s;
    }();
    return list;
}

ParseResult parseTimeline(std::string_view text) {
    ParseResult result;
    // Moves the result out, so each caller must return at once; clearing the steps first keeps a
    // failed parse from handing back the lines read before the bad one.
    auto fail = [&](uint64_t line, std::string message) {
        result.steps.clear();
        result.error = ParseError{line, std::move(message)};
        return std::move(result);
    };
    const PortReader reader;
    // a byte-order mark is not part of the first line
    if (text.substr(0, 3) == "\xef\xbb\xbf") text.remove_prefix(3);
    std::size_t directives = 0, executions = 0;
    countItems(text, &directives, &executions);
    result.steps.reserve(directives + executions, executions);

    Lines lines(text);
    std::string_view s;
    while (lines.next(&s)) {
        const uint64_t line = lines.number();

        // Checked before the comment is cut off, so a bad byte after # also fails the line.
        if (!isUtf8(s)) return fail(line, "not valid UTF-8 text");
        const std::size_t hash = s.find('#');
        if (hash != std::string_view::npos) s = s.substr(0, hash);

        LineFields fields;
        std::string message;
        if (!splitFields(s, &fields, &message)) return fail(line, message);
        // Blank and comment-only lines yield no step, yet they have been numbered, so later steps
        // and errors keep the text's own line numbers.
        if (fields.count == 0) continue;

        Step step;
        step.line = line;
        // Tried before the field count, so a hook name followed by four values is reported as a
        // directive with extra fields. Without a match, kind keeps its default, execute, which the
        // five-field branch relies on.
        if (parseDirective(fields.first[0], &step.kind)) {
            if (fields.count > 1)
                return fail(line, quoted(fields.first[1]) + " follows the directive " +
                                      std::string(fields.first[0]) +
                                      " (a directive stands alone on its line)");
        } else if (fields.count == 1) {
            return fail(line, "unknown directive " + quoted(fields.first[0]) + " (expected " +
                                  hookList() + ", or the five fields " + fieldList() + ")");
        } else if (fields.count == kInputPortCount) {
            if (!parseExecution(reader, fields, &step.inputs, &message)) return fail(line, message);
        } else {
            return fail(line, "expected 5 fields (" + fieldList() + "), got " +
                                  std::to_string(fields.count));
        }
        result.steps.push(step);
    }
    return result;
}

}  // namespace tarvelin
