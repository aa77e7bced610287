// Raw HTTP to the server on 127.0.0.1: requests sent as the bytes given (so
// no client tidies the target or the headers), each on a connection of its
// own, the answer read by Beast's parser within 5 s.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace tarvelin::program::live::harness {

struct Response {
    int status = 0;
    std::string body;
};

// One exchange; the answer, or none when the server answered nothing.
std::optional<Response> rawExchange(uint16_t port, const std::string& request);
// Its status, or 0.
int rawStatus(uint16_t port, const std::string& request);
// A WebSocket upgrade of /ws, raw: the status the server answers. No Origin
// header when `origin` is "".
int upgradeStatus(uint16_t port, const std::string& host, const std::string& origin);
// HEAD's answer: its status (0 when none), and whether it said a length.
std::pair<int, bool> headStatus(uint16_t port, const std::string& target);

// The bytes of a GET of `target` that closes its connection, with the Host
// 127.0.0.1:PORT unless `host` is given.
std::string get(uint16_t port, const std::string& target, const std::string& host = "");

}  // namespace tarvelin::program::live::harness
