// Whether two paths name the same file, see Output.h.
#include "output/Output.h"

#include "output/Links.h"
#include "output/Paths.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace tarvelin::program {
namespace {

// The name a new file would get, through links and with its folder resolved.
std::string newName(std::string path) {
    int err = 0;
    output::followLinks(&path, &err);
    const std::string dir = output::folderOf(path);
    std::error_code ec;
    const fs::path real = fs::canonical(dir.empty() ? "." : dir, ec);
    if (ec) return path;
    return real.string() + "/" + output::nameOf(path);
}

}  // namespace

bool sameFile(const std::string& a, const std::string& b) {
    // stat, not std::filesystem::equivalent, which refuses two devices, FIFOs
    // or sockets, the names a second output most often shares
    struct stat sa, sb;
    const bool hasA = stat(a.c_str(), &sa) == 0, hasB = stat(b.c_str(), &sb) == 0;
    if (hasA && hasB) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    if (hasA || hasB) return false;
    return newName(a) == newName(b);
}

}  // namespace tarvelin::program
