// The bounded reader of a timeline file, see FileReader.h.
#include <tarvelin/timeline/FileReader.h>

#include <tarvelin/core/Printable.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(_WIN32)
#include <io.h>
#endif

#include <cerrno>
#include <cstring>

namespace tarvelin {

namespace {

#if defined(_WIN32)
// Windows reads a file as text (CR LF to LF, ^Z its end) unless told to read
// its bytes, and does not open a folder at all, where POSIX opens it and
// refuses the read: said as POSIX says it.
int openTimeline(const char* name) {
    const int fd = _open(name, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    struct _stat64 st;
    if (fd < 0 && errno == EACCES && _stat64(name, &st) == 0 && (st.st_mode & _S_IFDIR))
        errno = EISDIR;
    return fd;
}
int openStandardInput() {
    _setmode(STDIN_FILENO, _O_BINARY);
    return STDIN_FILENO;
}
#else
int openTimeline(const char* name) { return open(name, O_RDONLY | O_CLOEXEC); }
int openStandardInput() { return STDIN_FILENO; }
#endif

// "256 MiB" for whole mebibytes, else the bytes.
std::string sizeText(std::size_t bytes) {
    return bytes % (std::size_t(1) << 20) == 0 ? std::to_string(bytes >> 20) + " MiB"
                                               : std::to_string(bytes) + " bytes";
}

}  // namespace

bool readTimelineFile(const std::string& name, std::size_t limit, std::string* text,
                      std::string* error) {
    const bool standardInput = name == "-";
    const std::string shown = standardInput ? "<stdin>" : printable(name);
    text->clear();
    const int fd = standardInput ? openStandardInput() : openTimeline(name.c_str());
    if (fd < 0) {
        *error = shown + ": " + std::strerror(errno);
        return false;
    }
    auto done = [&](bool ok, const std::string& why) {
        if (!standardInput) close(fd);
        if (!ok) {
            text->clear();
            text->shrink_to_fit();
            *error = shown + ": " + why;
        }
        return ok;
    };
    const std::string tooLarge =
        "larger than " + sizeText(limit) + ", the most a timeline may hold";
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        if (static_cast<uint64_t>(st.st_size) > limit) return done(false, tooLarge);
        text->reserve(static_cast<std::size_t>(st.st_size));
    }
    char chunk[1 << 16];
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return done(false, std::strerror(errno));
        if (n == 0) return done(true, "");
        const std::size_t got = static_cast<std::size_t>(n);
        if (got > limit - text->size()) return done(false, tooLarge);
        // grow by doubling, but never past the limit
        if (text->capacity() - text->size() < got)
            text->reserve(std::min(std::max(2 * text->capacity(), text->size() + got), limit));
        text->append(chunk, got);
    }
}

}  // namespace tarvelin
