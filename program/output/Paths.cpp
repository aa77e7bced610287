// The writer's path words and messages, see Paths.h.
#include "output/Paths.h"

#include <tarvelin/core/Printable.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace tarvelin::program::output {

// Paths are split as plain text at the last slash, so folderOf plus nameOf gives back the typed
// string, and the message builders put folders and shown paths through printable.
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string nameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string shownFolder(std::string dir) {
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return printable(dir.empty() ? "." : dir);
}

std::string failure(const std::string& shown, const std::string& reason) {
    // Only `shown` goes through printable here; a path inside `reason` must have been through it
    // already, as shownFolder's result has.
    return printable(shown) + ": " + reason;
}

std::string missingFolder(std::string dir) {
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    // Climbs while the parent is missing too: for "a/b/c/" with only "a" present, "a/b/" gives
    // ENOENT, then "a/" is found, so "a/b" is named.
    for (;;) {
        const std::string parent = folderOf(dir);
        struct stat st;
        if (parent.empty() || parent == "/" || stat(parent.c_str(), &st) == 0 || errno != ENOENT)
            break;
        dir = parent;
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    }
    return "the folder " + shownFolder(dir) + " does not exist";
}

std::string cannotCreate(const std::string& shown, const std::string& dir, int err) {
    return failure(shown,
                   "cannot make a file in " + shownFolder(dir) + " (" + std::strerror(err) + ")");
}

}  // namespace tarvelin::program::output
