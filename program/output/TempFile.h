// A hidden temporary file beside the file it will become, removed when the
// TempFile goes unless it was renamed; registered for removal on a fatal
// signal (output/TempRegistry.h) while it exists.
#pragma once

#include <string>

namespace tarvelin::program::output {

class TempFile {
public:
    TempFile() = default;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile();

    // A new file in `dir` ("dir/" or "" for the current folder) named after
    // `base` (cut to the folder's name limit); false with errno set when no
    // file could be made.
    bool create(const std::string& dir, const std::string& base);
    int fd() const { return fd_; }
    // Closes the file; false with errno set when the close reports an error.
    bool closeFd();
    // False with errno set.
    bool renameTo(const std::string& target);
    // Removes the file, errno kept.
    void remove();

private:
    void withdraw();

    std::string path_;
    int fd_ = -1;
    int slot_ = -1;
};

}  // namespace tarvelin::program::output
