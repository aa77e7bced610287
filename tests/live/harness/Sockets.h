// Plain TCP to the server on 127.0.0.1, below HTTP: connections that send
// nothing or half a request, one whose receive buffer stalls the server's
// writes, and a port this process holds.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace tarvelin::program::live::harness {

// A connection to 127.0.0.1:port, its receive buffer `receiveBuffer` bytes
// unless 0; its descriptor (the caller closes it), -1 on failure (errno says
// why).
int connectTo(uint16_t port, int receiveBuffer = 0);
// Writes all of `bytes`; false on failure (errno says why), never SIGPIPE.
bool writeAll(int fd, const std::string& bytes);
// Whether the peer of `fd` has reset or closed the connection within
// `within`, seen without reading what waits.
bool endedWithin(int fd, std::chrono::milliseconds within);

// A connection that sends `bytes` and then nothing; closed with the object.
class Connection {
public:
    // Throws std::system_error when it cannot connect or write.
    explicit Connection(uint16_t port, const std::string& bytes = "");
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    bool endedWithin(std::chrono::milliseconds within) const;

private:
    int fd_ = -1;
};

// A connection with a small receive buffer, so that the server's writes to it
// stall once a few kilobytes wait; its descriptor (the caller closes it), -1
// on failure.
int stallingConnection(uint16_t port);

// The first bytes the server sends on fd, or "" after `within`.
std::string firstBytes(int fd, std::chrono::milliseconds within = std::chrono::seconds(10));

// A port of 127.0.0.1 this process listens on (and accepts nothing), while
// the object lives.
class HeldPort {
public:
    // Throws std::system_error when no port can be had.
    HeldPort();
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;
    ~HeldPort();

    uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

}  // namespace tarvelin::program::live::harness
