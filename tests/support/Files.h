// Shared by the test suites: a whole file read or written in one call.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace tarvelin::testsupport {

// The file's bytes, or "" when it cannot be read.
inline std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void spit(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace tarvelin::testsupport
