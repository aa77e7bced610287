// Port values as text, see PortText.h.
#include "PortText.h"

#include "Printable.h"

#include <locale.h>
#include <stdlib.h>
#if defined(__APPLE__)
#include <xlocale.h>  // strtod_l and newlocale there
#endif

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace tarvelin {
namespace {

static_assert(kPorts[0].flag == &FrameInputs::addLevel && kPorts[4].count == &FrameInputs::numDiv,
              "FrameInputs holds the inputs in port order");

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f' || c == '\n';
}

locale_t newCLocale() { return newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr)); }

// strtod follows the process locale (a decimal comma in some); the values are
// defined in the C locale, so they are read with one of our own.
bool realIn(locale_t loc, std::string_view field, double* out, std::string* message) {
    // strtod needs a terminated string; a NUL inside the field stops it short
    // and so fails the whole-field test below.
    const std::string text(field);
    if (text.empty() || isSpace(text[0])) {
        *message = quoted(field) + " is not a number";
        return false;
    }
    char* end = nullptr;
    const double v = loc != static_cast<locale_t>(nullptr) ? strtod_l(text.c_str(), &end, loc)
                                                           : std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size()) {
        *message = quoted(field) + " is not a number";
        return false;
    }
    *out = v;
    return true;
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
    const PortReader reader;
    return reader.real(field, out, message);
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

std::string formatReal(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // to_chars without a precision: the shortest form that reads back to the
    // same double, in the C locale whatever the process locale
    char buf[40];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

std::string formatCount(uint64_t value) { return std::to_string(value); }

PortReader::PortReader() : locale_(newCLocale()) {}

PortReader::~PortReader() {
    const locale_t loc = static_cast<locale_t>(locale_);
    if (loc != static_cast<locale_t>(nullptr)) freelocale(loc);
}

bool PortReader::real(std::string_view field, double* out, std::string* message) const {
    return realIn(static_cast<locale_t>(locale_), field, out, message);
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
