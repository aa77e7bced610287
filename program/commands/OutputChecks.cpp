#include "commands/OutputChecks.h"

#include <tarvelin/core/Printable.h>
#include "cli/Fail.h"
#include "commands/Frames.h"
#include "output/Output.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace tarvelin::program {

namespace {

std::string shown(const NamedOutput& o) { return o.option + " " + printable(o.path); }

// A file named by an output: not standard output, and not written in place.
bool replaced(const NamedOutput& o) {
    return !o.path.empty() && o.path != "-" && !writtenInPlace(o.path);
}

// Whether `file`, or the end of its links, lies in `folder` under a name
// the frames take for their own.
bool inFramesFolder(const std::string& named, const std::string& folder) {
    const std::string file = linkEnd(named);
    const std::size_t slash = file.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : file.substr(0, slash + 1);
    return isFrameName(slash == std::string::npos ? file : file.substr(slash + 1)) &&
           sameFile(dir, folder);
}

// What is not a file in the frames folder under a frame's name: a folder,
// FIFO, device or socket would hang the run, take the frame, or fail late;
// and the timeline being read (`read`, "" for none), which would be removed
// as an earlier run's frame or replaced by one. A link there is removed
// itself, never what it names.
void checkFrameNames(const NamedOutput& f, const std::string& read) {
    std::error_code ec;
    // not there yet, or said by the check that follows
    for (const FrameNamed& e : frameNamesIn(f.path, &ec)) {
        using T = std::filesystem::file_type;
        if (e.type == T::regular && !read.empty() && sameFile(e.path, read))
            die(kUsage, shown(f) + ": " + printable(e.path) + " is the timeline being read");
        if (e.type == T::regular || e.type == T::symlink) continue;
        const char* kind = e.type == T::directory ? "a folder"
                           : e.type == T::fifo    ? "a FIFO"
                           : e.type == T::socket  ? "a socket"
                                                  : "a device";
        die(kUsage, shown(f) + ": " + printable(e.path) + " is " + kind +
                        ", not a frame of an earlier run");
    }
}

}  // namespace

void checkOutputs(const std::vector<NamedOutput>& outputs, const std::string& input) {
    // standard input is compared by the file it was opened from
    const std::string read = input == "-" ? "/dev/stdin" : input;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const NamedOutput& a = outputs[i];
        if (!replaced(a)) continue;
        struct stat st;
        if (!read.empty() && stat(read.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            sameFile(a.path, read))
            die(kUsage, shown(a) + ": is the timeline being read");
        for (std::size_t j = i + 1; j < outputs.size(); ++j) {
            const NamedOutput& b = outputs[j];
            if (replaced(b) && sameFile(a.path, b.path))
                die(kUsage, shown(a) + " and " + shown(b) + " name the same file");
        }
        for (const NamedOutput& f : outputs)
            if (f.folder && !a.folder && replaced(f) && inFramesFolder(a.path, f.path))
                die(kUsage, shown(a) + ": is in the folder of " + shown(f) +
                                " under a frame's name (frame-NNNNN.png)");
    }
    struct stat st;
    const bool readsFile = !read.empty() && stat(read.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    for (const NamedOutput& f : outputs)
        if (f.folder && !f.path.empty()) checkFrameNames(f, readsFile ? read : "");
    for (const NamedOutput& o : outputs) {
        if (o.path.empty() || o.path == "-") continue;
        std::string why;
        if (!(o.folder ? checkFramesFolder(o.path, &why) : checkOutput(o.path, &why)))
            die(kFailed, why);
    }
}

bool makeFolder(const std::string& dir, std::string* error) {
    if (mkdir(dir.c_str(), 0777) == 0) return true;
    const int err = errno;
    struct stat st;
    if (err == EEXIST && stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    *error =
        printable(dir) + ": " + (err == EEXIST ? "exists and is not a folder" : std::strerror(err));
    return false;
}

}  // namespace tarvelin::program
