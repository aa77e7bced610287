// The streaming output file and writeWhole, see Output.h.
#include "output/Output.h"

#include "output/Paths.h"
#include "output/Streams.h"
#include "output/Target.h"
#include "output/TempFile.h"
#include "output/TempRegistry.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace tarvelin::program {
namespace {

using output::failure;
using output::Way;

// The stream a body writes: buffered, keeping the errno of the first failed write.
struct Sink {
    int fd = -1;
    int error = 0;
};

ssize_t sinkWrite(void* cookie, const char* data, size_t size) {
    Sink* sink = static_cast<Sink*>(cookie);
    if (sink->error != 0) return 0;  // nothing more once a write failed
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = write(sink->fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (sink->error == 0) sink->error = n < 0 ? errno : EIO;
            return 0;  // stdio's sign of an error on a cookie stream
        }
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(size);
}

}  // namespace

void prepareOutputs() { output::installCleanup(); }

struct OutputFile::State {
    output::Target t;
    std::string shown;  // the name messages give
    output::TempFile tmp;
    Sink sink;
    int fd = -1;  // the descriptor written when it is not the temporary file's
    std::FILE* f = nullptr;

    // The stream over sink.fd; false with errno set.
    bool makeStream() {
        cookie_io_functions_t io{};
        io.write = sinkWrite;
        f = fopencookie(&sink, "w", io);
        if (f == nullptr) return false;
        std::setvbuf(f, nullptr, _IOFBF, 1 << 16);
        return true;
    }
    // Closes the stream and the descriptor; the errno of the first failure, or 0.
    int close() {
        if (f != nullptr) {
            const bool flushed = std::fflush(f) == 0 && !std::ferror(f);
            std::fclose(f);
            f = nullptr;
            if (!flushed && sink.error == 0) sink.error = EIO;
        }
        if (fd >= 0) {
            if (::close(fd) != 0 && sink.error == 0) sink.error = errno;
            fd = -1;
        }
        if (!tmp.closeFd() && sink.error == 0) sink.error = errno;
        return sink.error;
    }
};

OutputFile::OutputFile() : s_(std::make_unique<State>()) {}

OutputFile::~OutputFile() {
    if (s_->f != nullptr) s_->sink.error = ECANCELED;  // what is buffered goes nowhere
    s_->close();
}  // the temporary file goes with s_->tmp

bool OutputFile::open(const std::string& path, std::string* error, Names names) {
    output::installCleanup();
    State& s = *s_;
    s.shown = path;
    if (!output::resolve(path, names, &s.t, error)) return false;
    const output::Target& t = s.t;
    switch (t.way) {
        case Way::replace: {
            const std::string dir = output::folderOf(t.path);
            if (!s.tmp.create(dir, output::nameOf(t.path))) {
                *error = output::cannotCreate(path, dir, errno);
                return false;
            }
            if (t.exists) {
                // the replaced file's owner and permissions carry over, as far as
                // we may (only root gives a file away)
                int ignored = fchown(s.tmp.fd(), t.st.st_uid, t.st.st_gid);
                ignored = fchmod(s.tmp.fd(), t.st.st_mode & 07777);
                static_cast<void>(ignored);
            }
            s.sink.fd = s.tmp.fd();
            break;
        }
        case Way::inPlaceFile:
            s.fd = ::open(t.path.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
            break;
        case Way::stream:
            s.fd = output::openStream(path, t.st);
            break;
        case Way::held:
            std::fflush(stdout);  // what the report said so far comes first
            s.fd = fcntl(t.fd, F_DUPFD_CLOEXEC, 0);
            break;
    }
    if (t.way != Way::replace) {
        if (s.fd < 0) {
            *error = failure(path, std::strerror(errno));
            return false;
        }
        s.sink.fd = s.fd;
    }
    if (!s.makeStream()) {
        *error = failure(path, std::strerror(errno));
        return false;
    }
    return true;
}

bool OutputFile::openStandardOutput(std::string* error) {
    output::installCleanup();
    State& s = *s_;
    s.shown = "standard output";
    s.t.way = Way::held;
    std::fflush(stdout);
    s.fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    if (s.fd < 0 || !(s.sink.fd = s.fd, s.makeStream())) {
        *error = s.shown + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

std::FILE* OutputFile::stream() const { return s_->f; }

bool OutputFile::commit(bool bodyOk, std::string* error) {
    State& s = *s_;
    int err = s.close();
    bool ok = bodyOk && err == 0;
    if (ok && s.t.way == Way::replace && !s.tmp.renameTo(s.t.path)) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        *error = failure(s.shown, err != 0 ? std::strerror(err) : "could not be written");
        s.tmp.remove();
    }
    errno = ok ? 0 : err;
    return ok;
}

bool writeWhole(const std::string& path, const std::function<bool(std::FILE*)>& body,
                std::string* error, Names names) {
    return writeWhole(
        path, [&](std::FILE* out, std::string*) { return body(out); }, error, names);
}

bool writeWhole(const std::string& path, const std::function<bool(std::FILE*, std::string*)>& body,
                std::string* error, Names names) {
    OutputFile out;
    if (!out.open(path, error, names)) return false;
    std::string reason;
    const bool bodyOk = body(out.stream(), &reason);
    if (out.commit(bodyOk, error)) return true;
    if (!reason.empty()) *error = failure(path, reason);  // errno stays the write's
    return false;
}

}  // namespace tarvelin::program
