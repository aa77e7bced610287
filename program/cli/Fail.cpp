/*
 * Prints the program's error lines and settles its exit status. failLater leaves a flag that
 * flushedStatus reads, so flushedStatus belongs after the last output.
 */
#include "cli/Fail.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tarvelin::program {

void die(int status, const std::string& message) {
    std::fprintf(stderr, "tarvelin: %s\n", message.c_str());
    std::exit(status);
}

namespace {
bool gFailedLater = false;
}

void failLater(const std::string& message) {
    std::fprintf(stderr, "tarvelin: %s\n", message.c_str());
    gFailedLater = true;
}

int flushedStatus(int status) {
    if (gFailedLater && status == 0) status = kFailed;
    // Cleared first, so that a zero afterwards means this flush gave no reason of its own.
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
    // an earlier failed write leaves the error flag but not always its errno
    const int err = errno;
    std::fprintf(stderr, "tarvelin: standard output: %s\n",
                 err != 0 ? std::strerror(err) : "could not be written");
    return kFailed;
}

}  // namespace tarvelin::program
