// Devices, FIFOs and sockets opened for writing, see Streams.h.
#include "output/Streams.h"

#include <tarvelin/core/Printable.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tarvelin::program::output {
namespace {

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

}  // namespace

int openStream(const std::string& path, const struct stat& st) {
    if (S_ISFIFO(st.st_mode)) return openFifo(path);
    const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && errno == ENXIO && S_ISSOCK(st.st_mode)) return openSocket(path, st);
    return fd;
}

}  // namespace tarvelin::program::output
