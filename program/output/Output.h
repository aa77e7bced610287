// Where the program's outputs go, and how each is written.
//
// writeWhole runs `body` on a stream for `path` and returns whether the body
// and every write succeeded. What happens depends on what `path` names:
// - nothing yet, or a regular file: the body writes a hidden temporary file
//   in the same folder (its name cut to the folder's name limit), which is
//   renamed to `path` at the end, keeping a replaced file's permissions; on
//   failure it is removed and `path` is left as it was;
// - a symbolic link: the link stays and its target is written as above, the
//   temporary file next to the target; a dangling link names a new file at
//   its target;
// - a character or block device, a FIFO or a socket: written in place, in
//   order, with no temporary file and no rename;
// - a folder, a missing folder, anything else that cannot be written: false.
// On false, *error is "PATH: reason", the reason taken from the errno of the
// first failed write when there was one ("No space left on device").
// Temporary files still open when SIGINT, SIGTERM or SIGHUP arrives are
// removed, and the process then dies by that signal.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace tarvelin::program {

bool writeWhole(const std::string& path, const std::function<bool(std::FILE*)>& body,
                std::string* error);

// Checks before a run that writeWhole can write `path`: for a file, by
// creating and removing its temporary file; for a device or FIFO, by its
// permission alone (opening one may block or have effects). False with
// "PATH: reason" otherwise.
bool checkOutput(const std::string& path, std::string* error);

// The same for a folder of frames: it is a folder a file can be made in, or
// it does not exist yet and its parent folder is one.
bool checkFramesFolder(const std::string& folder, std::string* error);

// Whether writeWhole writes `path` in place (a device, FIFO or socket, through
// links), so that a second output or the input naming it loses nothing.
bool writtenInPlace(const std::string& path);

// Whether two paths name the same file once links are followed: the same
// existing file (same device and inode, hard links included), or the same
// new name in the same folder.
bool sameFile(const std::string& a, const std::string& b);

}  // namespace tarvelin::program
