// Where the program's outputs go, and how each is written.
//
// An OutputFile (and writeWhole, which runs a body on one) writes `path`;
// what happens depends on what `path` names:
// - nothing yet, or a regular file: the writing goes to a hidden temporary
//   file in the same folder (its name cut to the folder's name limit), which
//   is renamed to `path` at the end, keeping a replaced file's permissions;
//   on failure it is removed and `path` is left as it was;
// - a regular file the user may not write: refused ("Permission denied"), as
//   cp refuses it;
// - a regular file with other hard links, or one in a folder the user may not
//   write: written in place, as cp writes it (not atomic: a failure leaves it
//   cut short);
// - a symbolic link: the link stays and its target is written as above, the
//   temporary file next to the target; a dangling link names a new file at
//   its target;
// - a descriptor the process holds (/dev/stdout, /dev/stderr, /dev/fd/N,
//   /proc/self/fd/N, /proc/PID/fd/N of this process): written through that
//   descriptor, where it stands (appending if it was opened to append),
//   after standard output's buffer is flushed;
// - a character or block device, a FIFO or a socket: written in place, in
//   order, with no temporary file and no rename; a FIFO with no reader yet
//   says "tarvelin: waiting for a reader of PATH" on standard error first;
// - a folder, a missing folder, anything else that cannot be written: false.
// With Names::own (a name the program makes itself, a frame's) nothing at
// `path` is followed or opened: the temporary file is renamed over whatever
// is there, a link or a FIFO included; only a folder there fails.
// On false, *error is "PATH: reason", the reason taken from the errno of the
// first failed write when there was one ("No space left on device",
// "Broken pipe", "File too large"), and that errno is left in errno (0 when
// the body failed on its own).
// Temporary files still open when SIGINT, SIGTERM, SIGHUP or SIGQUIT arrives
// are removed, and the process then dies by that signal. SIGPIPE and SIGXFSZ
// are ignored once prepareOutputs has run (the writer runs it too), so a
// closed pipe or the file-size limit is a failed write like any other.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

namespace tarvelin::program {

enum class Names { followed, own };

// Installs the signal dispositions above; the program calls it first.
void prepareOutputs();

class OutputFile {
public:
    OutputFile();
    ~OutputFile();  // without a commit, as a failed one: the file is left as it was
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // False with *error when `path` cannot be written (nothing is made).
    bool open(const std::string& path, std::string* error, Names names = Names::followed);
    // Standard output, named "standard output" in messages.
    bool openStandardOutput(std::string* error);
    std::FILE* stream() const;
    // Ends the writing, `bodyOk` false when the writer failed on its own:
    // true when it and every write succeeded and the file is in its place.
    bool commit(bool bodyOk, std::string* error);

private:
    struct State;
    std::unique_ptr<State> s_;
};

// Runs `body` on the file `path` opened and commits it: true when the body
// and every write succeeded. A body that fails with a reason of its own (in
// its second argument) makes *error "PATH: reason"; errno is still the
// write's, as above.
bool writeWhole(const std::string& path, const std::function<bool(std::FILE*)>& body,
                std::string* error, Names names = Names::followed);
bool writeWhole(const std::string& path, const std::function<bool(std::FILE*, std::string*)>& body,
                std::string* error, Names names = Names::followed);

// Checks before a run that writeWhole can write `path`: for a file, by
// creating and removing its temporary file (or, written in place, by its
// permission); for a device, FIFO or descriptor, by its permission alone
// (opening one may block or have effects). False with "PATH: reason"
// otherwise.
bool checkOutput(const std::string& path, std::string* error);

// The same for a folder of frames: it is a folder a file can be made in, or
// it does not exist yet and its parent folder is one (a dangling link to a
// folder is not).
bool checkFramesFolder(const std::string& folder, std::string* error);

// Whether writeWhole writes `path` as a stream in place (a device, FIFO,
// socket or held descriptor, through links), so that a second output or the
// input naming it loses nothing.
bool writtenInPlace(const std::string& path);

// Whether two paths name the same file once links are followed: the same
// existing file (same device and inode, hard links included), or the same
// new name in the same folder.
bool sameFile(const std::string& a, const std::string& b);

// Where a file named `path` is written: the end of its symbolic links.
std::string linkEnd(const std::string& path);

}  // namespace tarvelin::program
