// The page files the live server serves: only those the build's manifest
// (files.txt, one relative path a line) names, read into memory once at start,
// so no request ever reaches the file system.
//
// pageFolder is <folder of the running executable>/../share/tarvelin/live,
// where the build and the install put the page (false with a message when it
// cannot be told). loadPage reads the manifest and every file it names; a
// name with an empty, "." or ".." segment, a leading '/', a backslash or a
// control byte in the manifest is refused, as is a missing file. The page's
// libraries sit in vendor/, copied from node_modules by the build: a missing
// one is said as such, with how to install them (npm ci, then a build).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace tarvelin::program::live {

struct PageFile {
    std::string contentType;
    std::shared_ptr<const std::string> body;
};

using PageFiles = std::map<std::string, PageFile, std::less<>>;

bool pageFolder(std::string* folder, std::string* error);
bool loadPage(const std::string& folder, PageFiles* out, std::string* error);

// The media type a file name's extension gives (UTF-8 for text).
std::string contentTypeOf(std::string_view name);

}  // namespace tarvelin::program::live
