// A port's value as text, read and written back exactly, by the port's kind:
// - boolean: "0", "1", "true", "false"; written "1" or "0";
// - real: what strtod reads whole in the C locale (decimal, hexadecimal
//   float, inf, infinity, nan, nan(chars), a sign; out-of-range values as
//   strtod gives them, inf or 0), read the same in any process locale and on
//   every platform, rounded once to the nearest double; written in the shortest form that reads
//   back to the same value, in the C locale ("0.1", "1e-300"), or "nan",
//   "inf", "-inf" (a NaN reads back as a NaN);
// - count: an unsigned 64-bit decimal integer, digits only, at most
//   18446744073709551615; written in decimal.
// A failed read says what is wrong, quoting the field (bytes outside
// printable ASCII as \xNN, a long field cut), and leaves the value as it was.
#pragma once

#include "Ports.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tarvelin {

bool parseBool(std::string_view field, bool* out, std::string* message);
bool parseReal(std::string_view field, double* out, std::string* message);
bool parseCount(std::string_view field, uint64_t* out, std::string* message);

std::string formatBool(bool value);
std::string formatReal(double value);
// A float's shortest form, as std::to_chars of a float writes it ("0.70710677",
// "-nan" for a NaN whose sign is set).
std::string formatFloat(float value);
std::string formatCount(uint64_t value);

// The readers by a port of the table.
class PortReader {
public:
    bool real(std::string_view field, double* out, std::string* message) const;
    // Reads one input port's value into its member of *in.
    bool read(const Port& port, std::string_view field, FrameInputs* in,
              std::string* message) const;
};

// A field as a message quotes it: '...', bytes outside printable ASCII as
// \xNN, a field longer than 40 bytes cut with "...".
std::string quoted(std::string_view field);

// One input port's value in *in, as text.
std::string writePort(const Port& port, const FrameInputs& in);

}  // namespace tarvelin
