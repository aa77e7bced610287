/*
 * Opens plain IPv4 sockets on the loopback address and waits on them with poll, so a wait ends at
 * its deadline. Connection and HeldPort own their descriptors and close them when destroyed;
 * connectTo and stallingConnection hand theirs to the caller. A failed connectTo or writeAll
 * leaves errno set, which Connection turns into a std::system_error through fail.
 */
#include "Sockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace tarvelin::program::live::harness {
namespace {

sockaddr_in loopback(uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

[[noreturn]] void fail(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

int connectTo(uint16_t port, int receiveBuffer) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // Set before connect, since the window offered in the handshake depends on the buffer.
    if (receiveBuffer != 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    const sockaddr_in addr = loopback(port);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        // close may change errno, so the connect error is put back for the caller.
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

bool writeAll(int fd, const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        // send may take only part of the bytes; the loop resumes after those taken.
        const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool endedWithin(int fd, std::chrono::milliseconds within) {
    // Only POLLRDHUP needs asking for; poll reports POLLHUP and POLLERR regardless.
    pollfd p{fd, POLLRDHUP, 0};
    return poll(&p, 1, static_cast<int>(within.count())) > 0 &&
           (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

Connection::Connection(uint16_t port, const std::string& bytes) : fd_(connectTo(port)) {
    if (fd_ < 0) fail("connect");
    if (!writeAll(fd_, bytes)) {
        // A throwing constructor runs no destructor, so the descriptor is closed here.
        const int error = errno;
        close(fd_);
        errno = error;
        fail("send");
    }
}

Connection::~Connection() { close(fd_); }

bool Connection::endedWithin(std::chrono::milliseconds within) const {
    return harness::endedWithin(fd_, within);
}

int stallingConnection(uint16_t port) { return connectTo(port, 4096); }

std::string firstBytes(int fd, std::chrono::milliseconds within) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(within.count())) <= 0) return "";
    char buf[64];
    const ssize_t n = read(fd, buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : "";
}

HeldPort::HeldPort() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    if (fd_ < 0) fail("socket");
    // Port 0 lets the system choose; getsockname then writes the chosen port into addr.
    sockaddr_in addr = loopback(0);
    socklen_t size = sizeof addr;
    if (bind(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(fd_, SOMAXCONN) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &size) != 0) {
        const int error = errno;
        close(fd_);
        errno = error;
        fail("a port of 127.0.0.1");
    }
    port_ = ntohs(addr.sin_port);
}

HeldPort::~HeldPort() { close(fd_); }

}  // namespace tarvelin::program::live::harness
