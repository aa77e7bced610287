// Text as a message shows it: every byte outside printable ASCII (control
// bytes, DEL, and every byte of a non-ASCII character) becomes \xNN, so a
// message is one line of plain text whatever a file name or a field holds.
// A backslash is kept as it is, so showing a shown text again changes nothing.
// inQuotes is a value as a message quotes it: 'VALUE', shown so.
#pragma once

#include <string>
#include <string_view>

namespace tarvelin {

inline std::string printable(std::string_view text) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c < 0x7f) {
            out += ch;
        } else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

inline std::string inQuotes(std::string_view text) { return "'" + printable(text) + "'"; }

}  // namespace tarvelin
