// readTimelineFile reads a whole file ("-": standard input) in bounded
// chunks and refuses one larger than `limit` bytes as soon as it has read
// that much, so an endless input (/dev/zero) is refused quickly.
#pragma once

#include <cstddef>
#include <string>

namespace tarvelin {

// The largest timeline a file may hold.
constexpr std::size_t kTimelineLimit = std::size_t(256) << 20;  // 256 MiB

// Reads `name` ("-": standard input) whole into *text; false with *error
// "NAME: reason" (standard input named <stdin>) when it cannot be read or
// holds more than `limit` bytes.
bool readTimelineFile(const std::string& name, std::size_t limit, std::string* text,
                      std::string* error);

}  // namespace tarvelin
