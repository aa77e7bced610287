// The checks before a run, see Output.h.
#include "output/Output.h"

#include <tarvelin/core/Printable.h>
#include "output/Paths.h"
#include "output/Target.h"
#include "output/TempFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarvelin::program {
namespace {

using output::failure;

// A file of our own in `dir` can be made (and is removed again).
bool canCreateIn(const std::string& dir, const std::string& base, const std::string& shown,
                 std::string* error) {
    output::TempFile probe;
    if (!probe.create(dir, base)) {
        *error = output::cannotCreate(shown, dir, errno);
        return false;
    }
    return true;
}

}  // namespace

bool checkOutput(const std::string& path, std::string* error) {
    output::Target t;
    if (!output::resolve(path, Names::followed, &t, error)) return false;
    switch (t.way) {
        case output::Way::held:
        case output::Way::inPlaceFile:
            return true;  // resolve found them writable
        case output::Way::stream:
            // Permission alone is asked here: opening a FIFO for writing could block until a
            // reader turns up.
            if (access(path.c_str(), W_OK) == 0) return true;
            *error = failure(path, std::strerror(errno));
            return false;
        case output::Way::replace:
            break;
    }
    // The trial goes where the rename will happen, at the end of the links: for a link out.png to
    // /data/a.png it is made in /data/, while a message still names out.png.
    return canCreateIn(output::folderOf(t.path), output::nameOf(t.path), path, error);
}

bool checkFramesFolder(const std::string& folder, std::string* error) {
    // Trailing slashes go first: lstat on "shots/" would follow a link of that name, and nameOf
    // would give an empty name. A lone "/" stays.
    std::string dir = folder;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (dir.empty()) {
        *error = "an empty folder name";
        return false;
    }
    struct stat st;
    if (stat(dir.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) {
            *error = failure(folder, "exists and is not a folder");
            return false;
        }
        return canCreateIn(dir + "/", "frame-00001.png", folder, error);
    }
    if (errno != ENOENT) {
        *error = failure(folder, std::strerror(errno));
        return false;
    }
    // a dangling link: mkdir makes no folder through it
    if (lstat(dir.c_str(), &st) == 0) {
        *error = failure(folder, "a link to " + printable(linkEnd(dir)) + ", which does not exist");
        return false;
    }
    // made at the start of the run, in a parent that must be there
    const std::string parent = output::folderOf(dir);
    // For "a/b" the parent is "a/", and its slash makes stat fail with ENOTDIR when a is a file,
    // so success means a folder.
    if (stat(parent.empty() ? "." : parent.c_str(), &st) != 0) {
        *error = failure(folder, errno == ENOENT ? output::missingFolder(parent)
                                                 : std::string(std::strerror(errno)));
        return false;
    }
    // A file under the folder's name stands in for mkdir, which needs the same right to add names
    // to the parent.
    return canCreateIn(parent, output::nameOf(dir), folder, error);
}

// False for a regular file rewritten in place, and for a path that does not resolve, whose message
// is dropped.
bool writtenInPlace(const std::string& path) {
    output::Target t;
    std::string ignored;
    return output::resolve(path, Names::followed, &t, &ignored) &&
           (t.way == output::Way::stream || t.way == output::Way::held);
}

}  // namespace tarvelin::program
