// Port values as text, see PortText.h.
#include "PortText.h"

#include "Printable.h"

// fast_float reads a decimal number exactly and in no locale, {fmt} finds the
// shortest digits that read back: both header-only, on every platform the
// library builds for (some lack locale_t, or std::to_chars of a double).
#include <fast_float/fast_float.h>
#define FMT_HEADER_ONLY
#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace tarvelin {
namespace {

static_assert(kPorts[0].flag == &FrameInputs::addLevel && kPorts[4].count == &FrameInputs::numDiv,
              "FrameInputs holds the inputs in port order");

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// m * 2^e, with sticky set when nonzero bits below m were dropped, rounded
// once to the nearest double (ties to even), subnormals and overflow
// included. Each step is exact: the rounding is done on the integer.
double roundBinary(uint64_t m, int64_t e, bool sticky) {
    if (m == 0) return 0.0;
    int length = 64;
    while (!(m >> (length - 1))) --length;
    const int64_t top = e + length - 1;  // the exponent of the leading bit
    if (top > 1023) return HUGE_VAL;
    // the weight of the last bit kept: 53 bits for a normal, 2^-1074 below
    const int64_t unit = top >= -1022 ? top - 52 : -1074;
    const int64_t drop = unit - e;
    if (drop <= 0) return std::ldexp(static_cast<double>(m), static_cast<int>(e));
    if (drop > length) return 0.0;  // below half the smallest subnormal
    const uint64_t kept = drop >= 64 ? 0 : m >> drop;
    const bool half = (m >> (drop - 1)) & 1;
    const bool below = sticky || (drop > 1 && (m & ((uint64_t(1) << (drop - 1)) - 1)) != 0);
    const uint64_t rounded = kept + (half && (below || (kept & 1)) ? 1 : 0);
    return std::ldexp(static_cast<double>(rounded), static_cast<int>(unit));
}

// A hexadecimal float after its "0x": hex digits with at most one point, at
// least one digit, then an optional binary exponent "p[+-]digits". Returns
// the end of what was read, or nullptr.
const char* hexIn(const char* p, const char* end, double* out) {
    uint64_t m = 0;
    int64_t e = 0;
    bool sticky = false, digits = false, point = false;
    for (; p != end; ++p) {
        if (*p == '.' && !point) {
            point = true;
            continue;
        }
        const int d = hexDigit(*p);
        if (d < 0) break;
        digits = true;
        if (m >> 60 == 0) {
            m = m * 16 + static_cast<uint64_t>(d);
            if (point) e -= 4;
        } else {
            sticky = sticky || d != 0;  // m is full: 60 or more bits
            if (!point) e += 4;
        }
    }
    if (!digits) return nullptr;
    if (p != end && (*p == 'p' || *p == 'P')) {
        const char* q = p + 1;
        bool negative = false;
        if (q != end && (*q == '+' || *q == '-')) negative = *q++ == '-';
        if (q == end || *q < '0' || *q > '9') return p;  // a bare 'p' ends the number
        int64_t x = 0;
        for (; q != end && *q >= '0' && *q <= '9'; ++q)
            x = x < 100000000 ? x * 10 + (*q - '0') : x;  // far past any double either way
        e += negative ? -x : x;
        p = q;
    }
    *out = roundBinary(m, e, sticky);
    return p;
}

}  // namespace

// so a message stays one readable line
std::string quoted(std::string_view field) {
    constexpr std::size_t kShown = 40;
    return "'" + printable(field.substr(0, kShown)) + (field.size() > kShown ? "...'" : "'");
}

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
    const char* p = field.data();
    const char* const end = p + field.size();
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    double v = 0;
    const char* stop = nullptr;
    if (end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
        (hexDigit(p[2]) >= 0 || (p[2] == '.' && end - p > 3 && hexDigit(p[3]) >= 0))) {
        stop = hexIn(p + 2, end, &v);
    } else if (p != end && *p != '+' && *p != '-') {
        // out of range: inf or 0, as strtod gives them
        const auto r = fast_float::from_chars(p, end, v);
        stop = r.ec == std::errc() ? r.ptr : nullptr;
    }
    if (stop != end) {
        *message = quoted(field) + " is not a number";
        return false;
    }
    *out = negative ? -v : v;
    return true;
}

bool parseCount(std::string_view field, uint64_t* out, std::string* message) {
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

std::string formatBool(bool value) { return value ? "1" : "0"; }

// The shortest digits that read back to the same double, laid out as
// to_chars without a precision lays them out: fixed or scientific, whichever
// is shorter, fixed on a tie (so "1e-04", "0.001", "1e+15", "123456"), in
// the C locale whatever the process locale.
namespace {
// `shortest`, {fmt}'s shortest digits of |value| in its own layout, laid out
// as to_chars lays them out
std::string layOut(const std::string& shortest, double value) {
    std::string digits;
    int64_t before = -1;  // digits before the point
    int64_t exponent = 0;
    for (std::size_t k = 0; k < shortest.size(); ++k) {
        const char c = shortest[k];
        if (c == '.') {
            before = static_cast<int64_t>(digits.size());
        } else if (c == 'e') {
            exponent = std::strtoll(shortest.c_str() + k + 1, nullptr, 10);
            break;
        } else if (!(c == '0' && digits.empty())) {
            digits += c;
        } else if (before >= 0) {
            --exponent;  // a leading zero after the point
        }
    }
    const std::size_t kept = digits.find_last_not_of('0') + 1;
    const int64_t integerDigits = (before < 0 ? static_cast<int64_t>(digits.size()) : before);
    digits.resize(kept);
    // value = 0.DIGITS * 10^(point)
    const int64_t point = integerDigits + exponent;
    const int64_t n = static_cast<int64_t>(digits.size());
    const int64_t scientificExponent = point - 1;
    const int64_t fractionDigits = n - point > 0 ? n - point : 0;
    const int64_t fixedLength =
        (point > 0 ? point : 1) + (fractionDigits > 0 ? 1 + fractionDigits : 0);
    const int64_t absExponent = scientificExponent < 0 ? -scientificExponent : scientificExponent;
    const int64_t scientificLength = n + (n > 1 ? 1 : 0) + 2 + (absExponent >= 100 ? 3 : 2);
    // printf's forms at those precisions: exact digits, so an integer above
    // 2^53 in fixed form shows its every digit as to_chars does
    return scientificLength < fixedLength
               ? fmt::format("{:.{}e}", value, static_cast<int>(n - 1))
               : fmt::format("{:.{}f}", value, static_cast<int>(fractionDigits));
}
}  // namespace

std::string formatReal(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    if (value == 0) return std::signbit(value) ? "-0" : "0";
    return layOut(fmt::format("{}", std::fabs(value)), value);
}

// The same for a float: its own shortest digits (fewer than its double's),
// and a NaN's sign as to_chars writes it.
std::string formatFloat(float value) {
    if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    if (value == 0) return std::signbit(value) ? "-0" : "0";
    return layOut(fmt::format("{}", std::fabs(value)), value);
}

std::string formatCount(uint64_t value) { return std::to_string(value); }

bool PortReader::real(std::string_view field, double* out, std::string* message) const {
    return parseReal(field, out, message);
}

bool PortReader::read(const Port& port, std::string_view field, FrameInputs* in,
                      std::string* message) const {
    switch (port.kind) {
        case PortKind::boolean:
            return parseBool(field, &(in->*port.flag), message);
        case PortKind::real:
            return real(field, &(in->*port.real), message);
        case PortKind::count:
            return parseCount(field, &(in->*port.count), message);
        case PortKind::structure:
            break;
    }
    *message = std::string(port.key) + " is not an input";
    return false;
}

std::string writePort(const Port& port, const FrameInputs& in) {
    switch (port.kind) {
        case PortKind::boolean:
            return formatBool(in.*port.flag);
        case PortKind::real:
            return formatReal(in.*port.real);
        case PortKind::count:
            return formatCount(in.*port.count);
        case PortKind::structure:
            break;
    }
    return std::string();
}

}  // namespace tarvelin
