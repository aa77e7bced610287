// The session as a timeline for the pages that join: every hook's and every
// execution's line, kept as the text inside a JSON string (Protocol.h's
// appendJsonText) in chunks of kChunkBytes. A full chunk is sealed once and
// shared by every state message that carries the history, so joining pages
// cost no copy of it. At most kLimitBytes of sealed chunks are kept, the
// oldest given up first; dropped() counts the lines given up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarvelin::program::live {

class History {
public:
    static constexpr std::size_t kChunkBytes = 64 * 1024;
    static constexpr std::size_t kLimitBytes = 32u << 20;

    void append(std::string_view line);  // one line, without its newline
    // The text in order: the sealed chunks, shared, then a copy of the open one.
    std::vector<std::shared_ptr<const std::string>> parts() const;
    uint64_t dropped() const { return dropped_; }

private:
    struct Chunk {
        std::shared_ptr<const std::string> text;
        uint64_t lines = 0;
    };
    std::deque<Chunk> sealed_;
    std::size_t sealedBytes_ = 0;
    std::string open_;
    uint64_t openLines_ = 0;
    uint64_t dropped_ = 0;
};

}  // namespace tarvelin::program::live
