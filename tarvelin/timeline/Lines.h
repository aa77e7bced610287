// Lines of a text, numbered from 1: split at '\n', the last line needing no
// newline of its own, so a text ending in '\n' has no empty last line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tarvelin {

class Lines {
public:
    explicit Lines(std::string_view text) : text_(text) {}

    // The next line into *line; false once the text is used up.
    bool next(std::string_view* line) {
        if (at_ >= text_.size()) return false;
        std::size_t eol = text_.find('\n', at_);
        if (eol == std::string_view::npos) eol = text_.size();
        *line = text_.substr(at_, eol - at_);
        at_ = eol + 1;
        ++number_;
        return true;
    }

    // The number of the line last returned (0 before the first).
    uint64_t number() const { return number_; }

private:
    std::string_view text_;
    std::size_t at_ = 0;
    uint64_t number_ = 0;
};

}  // namespace tarvelin
