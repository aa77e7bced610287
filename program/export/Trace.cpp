// Trace lines, see Trace.h.
#include "export/Trace.h"

namespace tarvelin::program {

std::string hex16(uint64_t value) {
    static const char digits[] = "0123456789abcdef";
    std::string out(16, '0');
    // Digits are filled from the last back, four bits a turn, so 0x2f gives fourteen zeros and
    // then 2f, and small values keep the full width.
    for (int k = 15; k >= 0; --k, value >>= 4) out[k] = digits[value & 15];
    return out;
}

std::string traceLine(uint64_t execution, ListView s) {
    return traceLine(execution, s.size(), digest(s));
}

std::string traceLine(uint64_t execution, std::size_t entries, uint64_t digest) {
    return std::to_string(execution) + " " + std::to_string(entries) + " " + hex16(digest);
}

}  // namespace tarvelin::program
