// What a path names, see Target.h.
#include "output/Target.h"

#include "output/Links.h"
#include "output/Paths.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarvelin::program::output {
namespace {

// Whether the file `st` in `dir` can be replaced by a rename: the folder
// takes new names, and a sticky folder lets us remove this one.
bool mayReplaceIn(const std::string& dir, const struct stat& st) {
    const char* d = dir.empty() ? "." : dir.c_str();
    if (faccessat(AT_FDCWD, d, W_OK | X_OK, AT_EACCESS) != 0) return false;
    struct stat ds;
    if (stat(d, &ds) != 0) return false;
    const uid_t me = geteuid();
    return !(ds.st_mode & S_ISVTX) || me == 0 || st.st_uid == me || ds.st_uid == me;
}

}  // namespace

bool resolve(const std::string& path, Names names, Target* t, std::string* error) {
    auto fail = [&](const std::string& why) {
        *error = failure(path, why);
        return false;
    };
    if (path.empty()) {
        *error = "an empty file name";
        return false;
    }
    t->path = path;
    int err = 0;
    if (names == Names::own) {
        // whatever is at a name of our own is replaced, never followed
        if (lstat(path.c_str(), &t->st) == 0) {
            if (S_ISDIR(t->st.st_mode)) return fail("is a folder, not a file name");
        } else if (errno != ENOENT) {
            return fail(std::strerror(errno));
        }
        return true;
    }
    if (!followLinks(&t->path, &err, &t->fd)) return fail(std::strerror(err));
    if (t->fd >= 0) {
        t->way = Way::held;
        const int flags = fcntl(t->fd, F_GETFL);
        if (flags < 0) return fail("descriptor " + std::to_string(t->fd) + " is not open");
        if ((flags & O_ACCMODE) == O_RDONLY)
            return fail("descriptor " + std::to_string(t->fd) + " is open for reading only");
        return true;
    }
    if (stat(t->path.c_str(), &t->st) == 0) {
        if (S_ISDIR(t->st.st_mode)) return fail("is a folder, not a file name");
        t->exists = true;
        if (!S_ISREG(t->st.st_mode)) {
            t->way = Way::stream;
            return true;
        }
        // as cp: a file we may not write is refused, one we may write but not
        // replace, or one with other names, is written in place
        if (faccessat(AT_FDCWD, t->path.c_str(), W_OK, AT_EACCESS) != 0)
            return fail(std::strerror(errno));
        if (t->st.st_nlink > 1 || !mayReplaceIn(folderOf(t->path), t->st))
            t->way = Way::inPlaceFile;
        return true;
    }
    if (errno != ENOENT) return fail(std::strerror(errno));
    if (path.back() == '/') return fail("ends in '/': a folder, not a file name");
    // a new file, here or at the end of a dangling link
    const std::string dir = folderOf(t->path);
    struct stat ds;
    if (stat(dir.empty() ? "." : dir.c_str(), &ds) != 0)
        return fail(errno == ENOENT ? missingFolder(dir) : std::string(std::strerror(errno)));
    if (!S_ISDIR(ds.st_mode)) return fail(shownFolder(dir) + " is not a folder");
    return true;
}

}  // namespace tarvelin::program::output
