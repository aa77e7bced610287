// Timeline parser: a pure function over the text, see Timeline.h.
#include "Timeline.h"

#include "Lines.h"

#include <locale.h>
#include <charconv>
#include <cstdlib>
#include <utility>

namespace tarvelin::program {
namespace {

// strtod follows the process locale (a decimal comma in some); the format is
// defined in the C locale, so numbers are read with one of our own.
class CLocale {
public:
    // newlocale can fail and return a null handle. The object still exists then: the destructor
    // skips freelocale, and parseRealIn falls back on plain strtod.
    CLocale() : loc_(newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr))) {}
    ~CLocale() {
        if (loc_ != static_cast<locale_t>(nullptr)) freelocale(loc_);
    }
    // A copy would hold the same handle, and the two destructors would free it twice.
    CLocale(const CLocale&) = delete;
    CLocale& operator=(const CLocale&) = delete;
    locale_t get() const { return loc_; }

private:
    locale_t loc_;
};

// A carriage return counts as white space, so one left at the end of a line adds no field. A
// newline does not, which is why parseRealIn tests for it separately.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// A field as it stands, quoted, with control bytes escaped and long ones cut,
// so a message stays one readable line.
std::string quoted(std::string_view field) {
    static const char hex[] = "0123456789abcdef";
    constexpr std::size_t kShown = 40;
    std::string out = "'";
    for (std::size_t k = 0; k < field.size() && k < kShown; ++k) {
        // Unsigned, so bytes from 0x80 up are not taken for control bytes, and both hex indices
        // stay within 0 to 15. A tab, 0x09, comes out as \x09.
        const unsigned char c = static_cast<unsigned char>(field[k]);
        if (c < 0x20 || c == 0x7f) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    // The limit counts bytes of the field, not of the output: 40 control bytes still make 160
    // characters.
    if (field.size() > kShown) out += "...";
    out += "'";
    return out;
}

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
        // The lead byte tells how many bytes follow. 0x80 to 0xbf are continuation bytes and 0xc0
        // and 0xc1 could only start overlong forms, so these fall through to the final else.
        if (c >= 0xc2 && c <= 0xdf) {
            more = 1;
        } else if (c >= 0xe0 && c <= 0xef) {
            more = 2;
            // After 0xe0 a second byte below 0xa0 would be an overlong form of something under
            // U+0800; after 0xed one above 0x9f would be a surrogate.
            if (c == 0xe0) lo = 0xa0;
            if (c == 0xed) hi = 0x9f;
        } else if (c >= 0xf0 && c <= 0xf4) {
            more = 3;
            // The same for four bytes: 0xf0 needs 0x90 or more to reach U+10000, and 0xf4 stops at
            // 0x8f, which ends at U+10FFFF.
            if (c == 0xf0) lo = 0x90;
            if (c == 0xf4) hi = 0x8f;
        } else {
            return false;
        }
        // The remaining size includes the lead byte, so it must exceed `more`; this keeps s[k + m]
        // in range. With 0xe2 0x82 at the end of the text, 2 <= 2 fails.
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

// Takes the locale from its caller, so parseTimeline can use one for the whole text. *out is
// written only on success.
bool parseRealIn(locale_t loc, std::string_view field, double* out, std::string* message) {
    // strtod needs a terminated string; a NUL inside the field stops it short
    // and so fails the whole-field test below.
    const std::string text(field);
    // strtod skips leading white space by itself, so " 1" would pass. An empty field would too,
    // since the end pointer would equal the end of the text.
    if (text.empty() || isSpace(text[0]) || text[0] == '\n') {
        *message = quoted(field) + " is not a number";
        return false;
    }
    char* end = nullptr;
    const double v = loc != static_cast<locale_t>(nullptr) ? strtod_l(text.c_str(), &end, loc)
                                                           : std::strtod(text.c_str(), &end);
    // The whole field must be consumed: "1.5x" stops at the x and fails. errno is not looked at,
    // so an overflow reads as infinity and is accepted.
    if (end != text.c_str() + text.size()) {
        *message = quoted(field) + " is not a number";
        return false;
    }
    *out = v;
    return true;
}

struct Field {
    const char* name;
    enum { boolean, real, count } type;
};
// The order is the order of fields on the line. parseExecution picks the target member by index,
// so a change here needs the same change there.
constexpr Field kFields[5] = {{"addLevel", Field::boolean},
                              {"removeLevel", Field::boolean},
                              {"aperture", Field::real},
                              {"delay", Field::real},
                              {"numDiv", Field::count}};

// Splits one comment-free line into fields; false with a message on an
// empty field.
bool splitFields(std::string_view s, std::vector<std::string_view>* fields, std::string* message) {
    // The fields are views into s and live only as long as its text.
    std::size_t k = 0;
    const std::size_t n = s.size();
    auto skipSpace = [&] {
        while (k < n && isSpace(s[k])) ++k;
    };
    skipSpace();
    while (k < n) {
        // At the top of the loop k stands on the start of a field or on a comma with no field
        // before it. In "1,,2" the first comma is consumed after "1", and the second is caught
        // here.
        if (s[k] == ',') {
            *message = "empty field before a comma";
            return false;
        }
        const std::size_t begin = k;
        while (k < n && !isSpace(s[k]) && s[k] != ',') ++k;
        fields->push_back(s.substr(begin, k - begin));
        skipSpace();
        // One comma may follow a field, with space on either side. In "1," nothing is left after
        // it, so k == n and the line is refused.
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

// Needs at least five fields, as it indexes them unchecked; parseTimeline tests the count first.
// On failure *in may be partly filled.
bool parseExecution(locale_t loc, const std::vector<std::string_view>& fields, Inputs* in,
                    std::string* message) {
    for (int f = 0; f < 5; ++f) {
        std::string what;
        bool ok = false;
        switch (kFields[f].type) {
            case Field::boolean: {
                bool b = false;
                ok = parseBool(fields[f], &b, &what);
                if (f == 0)
                    in->addLevel = b;
                else
                    in->removeLevel = b;
                break;
            }
            case Field::real: {
                double d = 0.0;
                ok = parseRealIn(loc, fields[f], &d, &what);
                if (f == 2)
                    in->aperture = d;
                else
                    in->delay = d;
                break;
            }
            case Field::count:
                ok = parseCount(fields[f], &in->numDiv, &what);
                break;
        }
        // The first bad field ends the work. Its position is given from 1, as in "field 3
        // (aperture): 'x' is not a number".
        if (!ok) {
            *message = "field " + std::to_string(f + 1) + " (" + kFields[f].name + "): " + what;
            return false;
        }
    }
    return true;
}

// The match is exact, so "Start" is unknown. Step::Kind::execute has no word, since an execution
// is known by its five fields.
bool parseDirective(std::string_view word, Step::Kind* kind) {
    static constexpr std::pair<std::string_view, Step::Kind> kWords[] = {
        {"start", Step::Kind::start},
        {"enable", Step::Kind::enable},
        {"disable", Step::Kind::disable},
        {"stop", Step::Kind::stop}};
    for (const auto& [w, k] : kWords) {
        if (word == w) {
            *kind = k;
            return true;
        }
    }
    return false;
}

}  // namespace

bool parseBool(std::string_view field, bool* out, std::string* message) {
    if (field == "1" || field == "true") {
        *out = true;
        return true;
    }
    if (field == "0" || field == "false") {
        *out = false;
        return true;
    }
    *message = quoted(field) + " is not a Boolean (0, 1, true or false)";
    return false;
}

bool parseReal(std::string_view field, double* out, std::string* message) {
    const CLocale loc;
    return parseRealIn(loc.get(), field, out, message);
}

bool parseCount(std::string_view field, uint64_t* out, std::string* message) {
    // An empty field starts as false, since the loop would find no bad character in it. The digit
    // test also refuses signs, while leading zeros pass: "007" is 7.
    bool digits = !field.empty();
    for (char c : field) digits = digits && c >= '0' && c <= '9';
    if (!digits) {
        *message = quoted(field) + " is not an unsigned decimal integer";
        return false;
    }
    uint64_t v = 0;
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), v);
    if (ec == std::errc::result_out_of_range) {
        *message = quoted(field) + " is larger than 18446744073709551615";
        return false;
    }
    if (ec != std::errc() || end != field.data() + field.size()) {
        *message = quoted(field) + " is not an unsigned decimal integer";
        return false;
    }
    *out = v;
    return true;
}

ParseResult parseTimeline(std::string_view text) {
    ParseResult result;
    // Clears the steps read so far, so a result holds either steps or an error.
    auto fail = [&](int line, std::string message) {
        result.steps.clear();
        result.error = ParseError{line, std::move(message)};
        return result;
    };
    const CLocale loc;
    // a byte-order mark is not part of the first line
    if (text.substr(0, 3) == "\xef\xbb\xbf") text.remove_prefix(3);

    bool stopped = false;  // after `stop` only `start` may follow
    Lines lines(text);
    std::string_view s;
    while (lines.next(&s)) {
        const int line = lines.number();

        // Tested before the comment is cut off, so bad bytes inside a comment fail the line too.
        if (!isUtf8(s)) return fail(line, "not valid UTF-8 text");
        const std::size_t hash = s.find('#');
        if (hash != std::string_view::npos) s = s.substr(0, hash);

        std::vector<std::string_view> fields;
        std::string message;
        if (!splitFields(s, &fields, &message)) return fail(line, message);
        if (fields.empty()) continue;

        Step step;
        step.line = line;
        // A single field is taken as a directive, even when it is a number: a line "1" is reported
        // as an unknown directive.
        if (fields.size() == 1) {
            if (!parseDirective(fields[0], &step.kind))
                return fail(line, "unknown directive " + quoted(fields[0]) +
                                      " (expected start, enable, disable or stop, or the five "
                                      "fields addLevel removeLevel aperture delay numDiv)");
        } else if (fields.size() == 5) {
            if (!parseExecution(loc.get(), fields, &step.inputs, &message))
                return fail(line, message);
        } else {
            return fail(line,
                        "expected 5 fields (addLevel removeLevel aperture delay numDiv), got " +
                            std::to_string(fields.size()));
        }

        // the host never runs a node that it has stopped without starting it again
        if (stopped && step.kind != Step::Kind::start)
            return fail(line,
                        step.kind == Step::Kind::execute
                            ? std::string("execution after stop (add start before it)")
                            : "'" + std::string(fields[0]) + "' after stop (add start before it)");
        // Set after the test above, so the first stop is accepted and a second one without a start
        // between them is refused.
        if (step.kind == Step::Kind::stop) stopped = true;
        if (step.kind == Step::Kind::start) stopped = false;
        result.steps.push_back(step);
    }
    return result;
}

}  // namespace tarvelin::program
