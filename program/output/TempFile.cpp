// The temporary file, see TempFile.h.
#include "output/TempFile.h"

#include "output/TempRegistry.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>

namespace tarvelin::program::output {
namespace {

// A hidden name in `dir` for a temporary copy of `base`, within the folder's
// name limit: the suffix stays whole, the name is cut (at a character's start).
std::string tempName(const std::string& dir, const std::string& base) {
    static std::atomic<unsigned long> counter{0};
    const std::string suffix =
        ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(counter.fetch_add(1));
    long limit = pathconf(dir.empty() ? "." : dir.c_str(), _PC_NAME_MAX);
    if (limit <= 0) limit = NAME_MAX;
    const std::size_t room = static_cast<std::size_t>(limit) > suffix.size() + 1
                                 ? static_cast<std::size_t>(limit) - suffix.size() - 1
                                 : 0;
    std::size_t keep = std::min(base.size(), room);
    if (keep < base.size())
        while (keep > 0 && (static_cast<unsigned char>(base[keep]) & 0xc0) == 0x80) --keep;
    return dir + "." + base.substr(0, keep) + suffix;
}

}  // namespace

TempFile::~TempFile() {
    closeFd();
    remove();
}

bool TempFile::create(const std::string& dir, const std::string& base) {
    installCleanup();
    // a fresh name each try: O_EXCL never takes a file someone else made
    for (int attempt = 0; attempt < 100; ++attempt) {
        path_ = tempName(dir, base);
        fd_ = makeListed(
            path_,
            [](const char* path) {
                return open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            },
            &slot_);
        if (fd_ >= 0) return true;
        path_.clear();
        if (errno != EEXIST) return false;
    }
    return false;
}

bool TempFile::closeFd() {
    if (fd_ < 0) return true;
    const int r = close(fd_);
    fd_ = -1;
    return r == 0;
}

bool TempFile::renameTo(const std::string& target) {
    if (std::rename(path_.c_str(), target.c_str()) != 0) return false;
    withdraw();
    path_.clear();
    return true;
}

void TempFile::remove() {
    if (path_.empty()) return;
    const int saved = errno;
    unlink(path_.c_str());
    withdraw();
    path_.clear();
    errno = saved;
}

void TempFile::withdraw() {
    releaseTempSlot(slot_);
    slot_ = -1;
}

}  // namespace tarvelin::program::output
