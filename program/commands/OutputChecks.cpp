#include "commands/OutputChecks.h"

#include "cli/Fail.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarvelin::program {

void makeFolder(const std::string& dir) {
    if (mkdir(dir.c_str(), 0777) == 0) return;
    struct stat st;
    if (errno == EEXIST && stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return;
    die(kFailed,
        dir + ": " + (errno == EEXIST ? "exists and is not a folder" : std::strerror(errno)));
}

void checkWritable(const std::string& path, bool folder) {
    if (path.empty() || path == "-") return;
    struct stat st;
    if (folder && stat(path.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) die(kFailed, path + ": exists and is not a folder");
        if (access(path.c_str(), W_OK | X_OK) != 0)
            die(kFailed, path + ": " + std::strerror(errno));
        return;
    }
    if (!folder && (path.back() == '/' || (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))))
        die(kFailed, path + ": is a folder, not a file name");
    std::string parent = path;
    while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
    const std::size_t slash = parent.rfind('/');
    parent = slash == std::string::npos ? "." : slash == 0 ? "/" : parent.substr(0, slash);
    if (stat(parent.c_str(), &st) != 0) die(kFailed, path + ": " + std::strerror(errno));
    if (!S_ISDIR(st.st_mode)) die(kFailed, path + ": " + std::strerror(ENOTDIR));
    if (access(parent.c_str(), W_OK | X_OK) != 0) die(kFailed, path + ": " + std::strerror(errno));
}

}  // namespace tarvelin::program
