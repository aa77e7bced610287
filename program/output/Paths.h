// The writer's path words and the shape of its messages: a path split as the
// user wrote it (no normalising: messages name what was typed), and
// "PATH: reason".
#pragma once

#include <string>

namespace tarvelin::program::output {

// "dir/" of a path ("" for a bare name), and the name after it.
std::string folderOf(const std::string& path);
std::string nameOf(const std::string& path);
// A folder as a message names it: "." for the current one, no trailing slash.
std::string shownFolder(std::string dir);

// "PATH: reason", the one shape of the writer's messages.
std::string failure(const std::string& shown, const std::string& reason);
// "the folder X does not exist" for the outermost missing folder of `dir`.
std::string missingFolder(std::string dir);
// "PATH: cannot make a file in DIR (reason)".
std::string cannotCreate(const std::string& shown, const std::string& dir, int err);

}  // namespace tarvelin::program::output
