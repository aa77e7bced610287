// The output writer and its checks, see Output.h.
#include "output/Output.h"

#include <tarvelin/core/Printable.h>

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

constexpr int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void removeTemps() {
    for (TempSlot& slot : gTemps)
        if (slot.state.load() == 2) unlink(slot.path);
}

extern "C" void removeTempsAndDie(int sig) {
    removeTemps();
    // the handler was reset to the default on entry and the signal is not
    // blocked in it, so this ends the process by the same signal
    raise(sig);
}

void installCleanup() {
    static std::once_flag once;
    std::call_once(once, [] {
        // a closed pipe and the file-size limit fail the write (EPIPE, EFBIG)
        // instead of ending the process unannounced
        signal(SIGPIPE, SIG_IGN);
        signal(SIGXFSZ, SIG_IGN);
        // an exit with an output half written (die) leaves no temporary file
        std::atexit(removeTemps);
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

// --- what a path names
enum class Way {
    replace,      // a temporary file renamed over it
    inPlaceFile,  // a regular file truncated and rewritten (hard links, a closed folder)
    stream,       // a device, FIFO or socket, opened by its name
    held,         // a descriptor the process holds
};

struct Target {
    Way way = Way::replace;
    bool exists = false;
    std::string path;  // where a file is written: the path, or the end of its links
    struct stat st {};
    int fd = -1;  // the held descriptor
};

// "PATH: reason", the one shape of the writer's messages.
std::string failure(const std::string& shown, const std::string& reason) {
    return printable(shown) + ": " + reason;
}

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

// The descriptor N when `path` is one of this process's descriptor links
// (/proc/PID/fd/N or /proc/PID/task/TID/fd/N, however reached: /dev/fd,
// /proc/self, /proc/thread-self), else -1.
int heldDescriptor(const std::string& path) {
    const std::string name = nameOf(path);
    if (name.empty() || name.size() > 9 ||
        name.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    std::string dir = folderOf(path);
    if (dir.empty()) dir = ".";
    char* real = realpath(dir.c_str(), nullptr);
    if (real == nullptr) return -1;
    const std::string folder(real);
    std::free(real);
    const std::string own = "/proc/" + std::to_string(getpid());
    const bool fdFolder = folder.size() > 3 && folder.compare(folder.size() - 3, 3, "/fd") == 0;
    if (!fdFolder || folder.rfind(own + "/", 0) != 0) return -1;
    const std::string between = folder.substr(own.size(), folder.size() - 3 - own.size());
    if (!between.empty() && between.rfind("/task/", 0) != 0) return -1;
    return std::stoi(name);
}

// Follows the links that end `*path` to the first name that is not one,
// which may not exist (a dangling link). A descriptor link of this process
// stops the walk with *held set (when held is given). False with *err set.
bool followLinks(std::string* path, int* err, int* held = nullptr) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        const bool there = lstat(path->c_str(), &st) == 0;
        if (!there && errno != ENOENT) {
            *err = errno;
            return false;
        }
        if (held != nullptr && (!there || S_ISLNK(st.st_mode))) {
            *held = heldDescriptor(*path);
            if (*held >= 0) return true;
        }
        if (!there || !S_ISLNK(st.st_mode)) return true;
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

// Whether the file `st` in `dir` can be replaced by a rename: the folder
// takes new names, and a sticky folder lets us remove this one.
bool mayReplaceIn(const std::string& dir, const struct stat& st) {
    const char* d = dir.empty() ? "." : dir.c_str();
    if (faccessat(AT_FDCWD, d, W_OK | X_OK, AT_EACCESS) != 0) return false;
    struct stat ds;
    if (stat(d, &ds) != 0) return false;
    const uid_t me = geteuid();
    return !(ds.st_mode & S_ISVTX) || me == 0 || st.st_uid == me || ds.st_uid == me;
}

bool resolve(const std::string& path, Names names, Target* t, std::string* error) {
    auto fail = [&](const std::string& why) {
        *error = failure(path, why);
        return false;
    };
    if (path.empty()) {
        *error = "an empty file name";
        return false;
    }
    t->path = path;
    int err = 0;
    if (names == Names::own) {
        // whatever is at a name of our own is replaced, never followed
        if (lstat(path.c_str(), &t->st) == 0) {
            if (S_ISDIR(t->st.st_mode)) return fail("is a folder, not a file name");
        } else if (errno != ENOENT) {
            return fail(std::strerror(errno));
        }
        return true;
    }
    if (!followLinks(&t->path, &err, &t->fd)) return fail(std::strerror(err));
    if (t->fd >= 0) {
        t->way = Way::held;
        const int flags = fcntl(t->fd, F_GETFL);
        if (flags < 0) return fail("descriptor " + std::to_string(t->fd) + " is not open");
        if ((flags & O_ACCMODE) == O_RDONLY)
            return fail("descriptor " + std::to_string(t->fd) + " is open for reading only");
        return true;
    }
    if (stat(t->path.c_str(), &t->st) == 0) {
        if (S_ISDIR(t->st.st_mode)) return fail("is a folder, not a file name");
        t->exists = true;
        if (!S_ISREG(t->st.st_mode)) {
            t->way = Way::stream;
            return true;
        }
        // as cp: a file we may not write is refused, one we may write but not
        // replace, or one with other names, is written in place
        if (faccessat(AT_FDCWD, t->path.c_str(), W_OK, AT_EACCESS) != 0)
            return fail(std::strerror(errno));
        if (t->st.st_nlink > 1 || !mayReplaceIn(folderOf(t->path), t->st))
            t->way = Way::inPlaceFile;
        return true;
    }
    if (errno != ENOENT) return fail(std::strerror(errno));
    if (path.back() == '/') return fail("ends in '/': a folder, not a file name");
    // a new file, here or at the end of a dangling link
    const std::string dir = folderOf(t->path);
    struct stat ds;
    if (stat(dir.empty() ? "." : dir.c_str(), &ds) != 0)
        return fail(errno == ENOENT ? missingFolder(dir) : std::string(std::strerror(errno)));
    if (!S_ISDIR(ds.st_mode)) return fail(shownFolder(dir) + " is not a folder");
    return true;
}

std::string cannotCreate(const std::string& shown, const std::string& dir, int err) {
    return failure(shown, "cannot make a file in " + shownFolder(dir) + " (" +
                              std::strerror(err) + ")");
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

// A FIFO: at once when it has a reader, else after saying that it waits for
// one (the report so far goes out first). -1 with errno set.
int openFifo(const std::string& path) {
    int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
        const int flags = fcntl(fd, F_GETFL);
        if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        return fd;
    }
    if (errno != ENXIO) return -1;
    std::fflush(stdout);
    std::fprintf(stderr, "tarvelin: waiting for a reader of %s\n", printable(path).c_str());
    std::fflush(stderr);
    do fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    return fd;
}

int openStream(const std::string& path, const struct stat& st) {
    if (S_ISFIFO(st.st_mode)) return openFifo(path);
    const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && errno == ENXIO && S_ISSOCK(st.st_mode)) return openSocket(path, st);
    return fd;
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

void prepareOutputs() { installCleanup(); }

struct OutputFile::State {
    Target t;
    std::string shown;  // the name messages give
    TempFile tmp;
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
    installCleanup();
    State& s = *s_;
    s.shown = path;
    if (!resolve(path, names, &s.t, error)) return false;
    const Target& t = s.t;
    switch (t.way) {
        case Way::replace: {
            const std::string dir = folderOf(t.path);
            if (!s.tmp.create(dir, nameOf(t.path))) {
                *error = cannotCreate(path, dir, errno);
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
            s.fd = openStream(path, t.st);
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
    installCleanup();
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
    OutputFile out;
    if (!out.open(path, error, names)) return false;
    const bool bodyOk = body(out.stream());
    return out.commit(bodyOk, error);
}

bool checkOutput(const std::string& path, std::string* error) {
    Target t;
    if (!resolve(path, Names::followed, &t, error)) return false;
    switch (t.way) {
        case Way::held:
        case Way::inPlaceFile:
            return true;  // resolve found them writable
        case Way::stream:
            if (access(path.c_str(), W_OK) == 0) return true;
            *error = failure(path, std::strerror(errno));
            return false;
        case Way::replace:
            break;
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
            *error = failure(folder, "exists and is not a folder");
            return false;
        }
        return canCreateIn(dir + "/", "frame-00001.png", folder, error);
    }
    if (errno != ENOENT) {
        *error = failure(folder, std::strerror(errno));
        return false;
    }
    // a dangling link: mkdir makes no folder through it
    if (lstat(dir.c_str(), &st) == 0) {
        *error = failure(folder, "a link to " + printable(linkEnd(dir)) + ", which does not exist");
        return false;
    }
    // made at the start of the run, in a parent that must be there
    const std::string parent = folderOf(dir);
    if (stat(parent.empty() ? "." : parent.c_str(), &st) != 0) {
        *error = failure(folder, errno == ENOENT ? missingFolder(parent)
                                                 : std::string(std::strerror(errno)));
        return false;
    }
    return canCreateIn(parent, nameOf(dir), folder, error);
}

bool writtenInPlace(const std::string& path) {
    Target t;
    std::string ignored;
    return resolve(path, Names::followed, &t, &ignored) &&
           (t.way == Way::stream || t.way == Way::held);
}

bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    const bool hasA = stat(a.c_str(), &sa) == 0, hasB = stat(b.c_str(), &sb) == 0;
    if (hasA && hasB) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    if (hasA || hasB) return false;
    return newName(a) == newName(b);
}

std::string linkEnd(const std::string& path) {
    std::string end = path;
    int err = 0;
    followLinks(&end, &err);
    return end;
}

}  // namespace tarvelin::program
