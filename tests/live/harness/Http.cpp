/*
 * Sends requests byte for byte over a fresh socket and lets Beast's parser decide when the answer
 * is whole. The calls that ask for a status or an answer all end in one loop of poll, read and
 * parse, and they share no state between calls. A failed exchange comes back as an empty optional
 * or as status 0, while the GET builder only makes text to pass in.
 */
#include "Http.h"

#include "Sockets.h"

#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <poll.h>
#include <unistd.h>

#include <chrono>

namespace tarvelin::program::live::harness {

namespace http = boost::beast::http;

namespace {

// Sends `request` on a connection of its own and reads the answer into
// `parser` (Beast's, so that what counts as an answer is an HTTP client's
// reading, not ours) until it is whole, the server closes, or 5 s have gone;
// whether it is whole.
template <class Parser>
bool exchange(uint16_t port, const std::string& request, Parser& parser) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    const int fd = connectTo(port);
    if (fd < 0) return false;
    writeAll(fd, request);  // a server that hung up shows in the reading
    parser.eager(true);
    boost::beast::error_code ec;
    std::string unread;
    char buf[64 * 1024];
    while (!ec && !parser.is_done()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        // The time left is worked out again for each read, so a server that trickles bytes still
        // gets 5 s in total. It is checked before poll because a negative timeout would wait for
        // ever.
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0) break;
        if (n == 0) {
            // An answer without a length ends when the server closes, so the parser must be told;
            // if the message was cut short, this sets `ec` and the exchange fails.
            parser.put_eof(ec);
            break;
        }
        unread.append(buf, static_cast<std::size_t>(n));
        // `used` starts at 1 only to enter the loop. Bytes the parser does not take, such as half
        // a header line, stay in `unread` and are offered again with the next read.
        for (std::size_t used = 1; used != 0 && !ec && !parser.is_done();) {
            used = parser.put(boost::asio::buffer(unread), ec);
            unread.erase(0, used);
        }
        // Wanting more bytes is no failure: left set, it would end the outer loop after the first
        // partial read.
        if (ec == http::error::need_more) ec = {};
    }
    close(fd);
    return !ec && parser.is_done();
}

}  // namespace

std::optional<Response> rawExchange(uint16_t port, const std::string& request) {
    http::response_parser<http::string_body> parser;
    if (!exchange(port, request, parser)) return std::nullopt;
    return Response{static_cast<int>(parser.get().result_int()), std::move(parser.get().body())};
}

int rawStatus(uint16_t port, const std::string& request) {
    const auto res = rawExchange(port, request);
    return res ? res->status : 0;
}

int upgradeStatus(uint16_t port, const std::string& host, const std::string& origin) {
    return rawStatus(port, "GET /ws HTTP/1.1\r\nHost: " + host +
                               "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
                               "Sec-WebSocket-Version: 13\r\n"
                               "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n" +
                               (origin.empty() ? "" : "Origin: " + origin + "\r\n") + "\r\n");
}

std::pair<int, bool> headStatus(uint16_t port, const std::string& target) {
    http::response_parser<http::empty_body> parser;
    // Otherwise the parser would wait for the bytes that Content-Length announces, and the
    // exchange would never count as whole.
    parser.skip(true);  // no body follows a HEAD's answer
    if (!exchange(port,
                  "HEAD " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                      "\r\nConnection: close\r\n\r\n",
                  parser))
        return {0, false};
    return {static_cast<int>(parser.get().result_int()), parser.get().has_content_length()};
}

std::string get(uint16_t port, const std::string& target, const std::string& host) {
    return "GET " + target +
           " HTTP/1.1\r\nHost: " + (host.empty() ? "127.0.0.1:" + std::to_string(port) : host) +
           "\r\nConnection: close\r\n\r\n";
}

}  // namespace tarvelin::program::live::harness
