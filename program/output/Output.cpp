// The output writer and its checks, see Output.h.
#include "output/Output.h"

#include "support/Printable.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

namespace tarvelin::program {
namespace {

// --- temporary files removed on a fatal signal
// A handler may call only async-signal-safe functions, so it reads a fixed
// table: a slot is claimed (1), its path copied in, then published (2); the
// handler unlinks published paths only. Writers on several threads each
// claim a slot of their own.
constexpr int kSlots = 64;
struct TempSlot {
    std::atomic<int> state{0};
    char path[PATH_MAX];
};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the table");
TempSlot gTemps[kSlots];

constexpr int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void removeTempsAndDie(int sig) {
    for (TempSlot& slot : gTemps)
        if (slot.state.load() == 2) unlink(slot.path);
    // the handler was reset to the default on entry and the signal is not
    // blocked in it, so this ends the process by the same signal
    raise(sig);
}

void installCleanup() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (int sig : kCleanedSignals) {
            struct sigaction old {};
            // a signal that is ignored (nohup) or handled by someone else stays so
            if (sigaction(sig, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) != 0 ||
                old.sa_handler != SIG_DFL)
                continue;
            struct sigaction sa {};
            sa.sa_handler = removeTempsAndDie;
            sigemptyset(&sa.sa_mask);
            for (int other : kCleanedSignals) sigaddset(&sa.sa_mask, other);
            sigdelset(&sa.sa_mask, sig);
            sa.sa_flags = SA_RESETHAND | SA_NODEFER;
            sigaction(sig, &sa, nullptr);
        }
    });
}

// "dir/" of a path ("" for a bare name), and the name after it.
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}
std::string nameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
// A folder as a message names it: "." for the current one, no trailing slash.
std::string shownFolder(std::string dir) {
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return printable(dir.empty() ? "." : dir);
}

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

// A new temporary file, removed when this goes unless it was renamed.
class TempFile {
public:
    TempFile() = default;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        closeFd();
        remove();
    }

    // False with errno set when no file could be made in `dir`.
    bool create(const std::string& dir, const std::string& base) {
        installCleanup();
        // a fresh name each try: O_EXCL never takes a file someone else made
        for (int attempt = 0; attempt < 100; ++attempt) {
            path_ = tempName(dir, base);
            fd_ = open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ >= 0) {
                publish();
                return true;
            }
            if (errno != EEXIST) return false;
        }
        return false;
    }
    int fd() const { return fd_; }
    // Closes the file; false with errno set when the close reports an error.
    bool closeFd() {
        if (fd_ < 0) return true;
        const int r = close(fd_);
        fd_ = -1;
        return r == 0;
    }
    // False with errno set.
    bool renameTo(const std::string& target) {
        if (std::rename(path_.c_str(), target.c_str()) != 0) return false;
        withdraw();
        path_.clear();
        return true;
    }
    void remove() {
        if (path_.empty()) return;
        const int saved = errno;
        unlink(path_.c_str());
        withdraw();
        path_.clear();
        errno = saved;
    }

private:
    void publish() {
        if (path_.size() >= PATH_MAX) return;  // open would have refused it
        for (int k = 0; k < kSlots; ++k) {
            int free = 0;
            if (gTemps[k].state.compare_exchange_strong(free, 1)) {
                std::memcpy(gTemps[k].path, path_.c_str(), path_.size() + 1);
                gTemps[k].state.store(2);
                slot_ = k;
                return;
            }
        }
        // more writers than slots: this one is not cleaned up on a signal
    }
    void withdraw() {
        if (slot_ >= 0) gTemps[slot_].state.store(0);
        slot_ = -1;
    }

    std::string path_;
    int fd_ = -1;
    int slot_ = -1;
};

// --- the stream a body writes: buffered, keeping the errno of the first failed write
struct Sink {
    int fd = -1;
    int error = 0;
};

ssize_t sinkWrite(void* cookie, const char* data, size_t size) {
    Sink* sink = static_cast<Sink*>(cookie);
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

// Runs the body on a stream over sink->fd; true when it and every write
// succeeded. *err is the failed write's errno, or 0 when the body failed alone.
bool runBody(Sink* sink, const std::function<bool(std::FILE*)>& body, int* err) {
    *err = 0;
    cookie_io_functions_t io{};
    io.write = sinkWrite;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(fopencookie(sink, "w", io), std::fclose);
    if (f == nullptr) {
        *err = errno;
        return false;
    }
    std::setvbuf(f.get(), nullptr, _IOFBF, 1 << 16);
    const bool bodyOk = body(f.get());
    const bool flushed = std::fflush(f.get()) == 0 && !std::ferror(f.get());
    f.reset();
    *err = sink->error;
    return bodyOk && flushed && sink->error == 0;
}

// --- what a path names
struct Target {
    bool inPlace = false;  // a device, FIFO or socket
    bool exists = false;
    std::string path;  // where a file is written: the path, or the end of its links
    struct stat st {};
};

// "the folder X does not exist" for the outermost missing folder of `dir`.
std::string missingFolder(std::string dir) {
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    for (;;) {
        const std::string parent = folderOf(dir);
        struct stat st;
        if (parent.empty() || parent == "/" || stat(parent.c_str(), &st) == 0 || errno != ENOENT)
            break;
        dir = parent;
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    }
    return "the folder " + shownFolder(dir) + " does not exist";
}

// Follows the links that end `*path` to the first name that is not one,
// which may not exist (a dangling link). False with *err set.
bool followLinks(std::string* path, int* err) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(path->c_str(), &st) != 0) {
            if (errno == ENOENT) return true;
            *err = errno;
            return false;
        }
        if (!S_ISLNK(st.st_mode)) return true;
        std::string to(PATH_MAX, '\0');
        const ssize_t n = readlink(path->c_str(), to.data(), to.size());
        if (n < 0 || static_cast<std::size_t>(n) >= to.size()) {
            *err = n < 0 ? errno : ENAMETOOLONG;
            return false;
        }
        to.resize(static_cast<std::size_t>(n));
        *path = !to.empty() && to[0] == '/' ? to : folderOf(*path) + to;
    }
    *err = ELOOP;
    return false;
}

bool resolve(const std::string& path, Target* t, std::string* error) {
    auto fail = [&](const std::string& why) {
        *error = printable(path) + ": " + why;
        return false;
    };
    if (path.empty()) {
        *error = "an empty file name";
        return false;
    }
    int err = 0;
    if (stat(path.c_str(), &t->st) == 0) {
        if (S_ISDIR(t->st.st_mode)) return fail("is a folder, not a file name");
        t->exists = true;
        t->path = path;
        t->inPlace = !S_ISREG(t->st.st_mode);
        // a regular file behind links is replaced where it lies
        if (!t->inPlace && !followLinks(&t->path, &err)) return fail(std::strerror(err));
        return true;
    }
    if (errno != ENOENT) return fail(std::strerror(errno));
    if (path.back() == '/') return fail("ends in '/': a folder, not a file name");
    // a new file, here or at the end of a dangling link
    t->path = path;
    if (!followLinks(&t->path, &err)) return fail(std::strerror(err));
    const std::string dir = folderOf(t->path);
    struct stat ds;
    if (stat(dir.empty() ? "." : dir.c_str(), &ds) != 0)
        return fail(errno == ENOENT ? missingFolder(dir) : std::string(std::strerror(errno)));
    if (!S_ISDIR(ds.st_mode)) return fail(shownFolder(dir) + " is not a folder");
    return true;
}

std::string cannotCreate(const std::string& shown, const std::string& dir, int err) {
    return printable(shown) + ": cannot make a file in " + shownFolder(dir) + " (" +
           std::strerror(err) + ")";
}

// A file of our own in `dir` can be made (and is removed again).
bool canCreateIn(const std::string& dir, const std::string& base, const std::string& shown,
                 std::string* error) {
    TempFile probe;
    if (!probe.create(dir, base)) {
        *error = cannotCreate(shown, dir, errno);
        return false;
    }
    return true;
}

// A socket cannot be opened: it is one of our own standard streams, or a
// listening Unix socket to connect to. -1 with errno set otherwise.
int openSocket(const std::string& path, const struct stat& st) {
    for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat own;
        if (fstat(fd, &own) == 0 && own.st_dev == st.st_dev && own.st_ino == st.st_ino)
            return fcntl(fd, F_DUPFD_CLOEXEC, 0);
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        const int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

bool writeInPlace(const std::string& path, const Target& t,
                  const std::function<bool(std::FILE*)>& body, std::string* error) {
    int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && errno == ENXIO && S_ISSOCK(t.st.st_mode)) fd = openSocket(path, t.st);
    if (fd < 0) {
        *error = printable(path) + ": " + std::strerror(errno);
        return false;
    }
    Sink sink;
    sink.fd = fd;
    int err = 0;
    bool ok = runBody(&sink, body, &err);
    if (close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok)
        *error = printable(path) + ": " + (err != 0 ? std::strerror(err) : "could not be written");
    return ok;
}

bool writeReplacing(const std::string& path, const Target& t,
                    const std::function<bool(std::FILE*)>& body, std::string* error) {
    const std::string dir = folderOf(t.path);
    TempFile tmp;
    if (!tmp.create(dir, nameOf(t.path))) {
        *error = cannotCreate(path, dir, errno);
        return false;
    }
    if (t.exists) {
        // the replaced file's owner and permissions carry over, as far as we
        // may (only root gives a file away)
        int ignored = fchown(tmp.fd(), t.st.st_uid, t.st.st_gid);
        ignored = fchmod(tmp.fd(), t.st.st_mode & 07777);
        static_cast<void>(ignored);
    }
    Sink sink;
    sink.fd = tmp.fd();
    int err = 0;
    bool ok = runBody(&sink, body, &err);
    if (!tmp.closeFd() && ok) {
        ok = false;
        err = errno;
    }
    if (ok && !tmp.renameTo(t.path)) {
        ok = false;
        err = errno;
    }
    if (!ok)
        *error = printable(path) + ": " + (err != 0 ? std::strerror(err) : "could not be written");
    return ok;  // on failure the temporary file goes with tmp
}

// The name a new file would get, through links and with its folder resolved.
std::string newName(std::string path) {
    int err = 0;
    followLinks(&path, &err);
    const std::string dir = folderOf(path);
    char* real = realpath(dir.empty() ? "." : dir.c_str(), nullptr);
    if (real == nullptr) return path;
    std::string out = std::string(real) + "/" + nameOf(path);
    std::free(real);
    return out;
}

}  // namespace

bool writeWhole(const std::string& path, const std::function<bool(std::FILE*)>& body,
                std::string* error) {
    Target t;
    if (!resolve(path, &t, error)) return false;
    return t.inPlace ? writeInPlace(path, t, body, error) : writeReplacing(path, t, body, error);
}

bool checkOutput(const std::string& path, std::string* error) {
    Target t;
    if (!resolve(path, &t, error)) return false;
    if (t.inPlace) {
        if (access(path.c_str(), W_OK) == 0) return true;
        *error = printable(path) + ": " + std::strerror(errno);
        return false;
    }
    return canCreateIn(folderOf(t.path), nameOf(t.path), path, error);
}

bool checkFramesFolder(const std::string& folder, std::string* error) {
    std::string dir = folder;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (dir.empty()) {
        *error = "an empty folder name";
        return false;
    }
    struct stat st;
    if (stat(dir.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) {
            *error = printable(folder) + ": exists and is not a folder";
            return false;
        }
        return canCreateIn(dir + "/", "frame-00001.png", folder, error);
    }
    if (errno != ENOENT) {
        *error = printable(folder) + ": " + std::strerror(errno);
        return false;
    }
    // made at the start of the run, in a parent that must be there
    const std::string parent = folderOf(dir);
    if (stat(parent.empty() ? "." : parent.c_str(), &st) != 0) {
        *error = printable(folder) + ": " +
                 (errno == ENOENT ? missingFolder(parent) : std::string(std::strerror(errno)));
        return false;
    }
    return canCreateIn(parent, nameOf(dir), folder, error);
}

bool writtenInPlace(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode);
}

bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    const bool hasA = stat(a.c_str(), &sa) == 0, hasB = stat(b.c_str(), &sb) == 0;
    if (hasA && hasB) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    if (hasA || hasB) return false;
    return newName(a) == newName(b);
}

}  // namespace tarvelin::program
