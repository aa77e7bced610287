// The live server's checks of what a request asks for, before anything is
// served. Pure functions of their text; a request that fails one is refused.
//
// - hostAllowed: the Host header names the address served, with its port (a
//   name that only resolves to it, as a DNS-rebinding page's does, is
//   refused). "localhost" passes for a loopback address; with a wildcard
//   address (0.0.0.0, ::) any IP literal passes, never a name.
// - originAllowed: a WebSocket upgrade's Origin is the page's own,
//   "http://" + the (allowed) Host header. A request with no Origin at all
//   comes from no web page (browsers always send one) and passes.
// - exportAllowed: a request for an export comes from this server's own page
//   or from no page at all: its Sec-Fetch-Site, when there is one, is
//   "same-origin" or "none" (typed in, a bookmark), never "same-site" (another
//   port of this machine is another site's page as well) or "cross-site"; and
//   its Origin, when there is one, passes originAllowed.
// - isLoopback: an address of this machine's loopback, 127.0.0.0/8 or ::1,
//   IPv4's also as mapped into IPv6 (::ffff:127.0.0.1).
// - requestedFile: the name of the page file a GET target asks for, or
//   nothing: "/" is index.html, a query is dropped, and any percent sign,
//   backslash, NUL, empty or dot segment refuses the target. The name is then
//   looked up, as it stands, in the manifest of page files: no request path
//   reaches the file system.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvelin::program::live {

struct Served {
    std::string address;  // as the listener is bound: "127.0.0.1", "::1", "0.0.0.0"
    uint16_t port = 0;
};

bool hostAllowed(std::string_view host, const Served& served);
bool originAllowed(std::string_view origin, bool hasOrigin, std::string_view host);
bool exportAllowed(std::string_view fetchSite, bool hasFetchSite, std::string_view origin,
                   bool hasOrigin, std::string_view host);
bool isLoopback(const std::string& address);
std::optional<std::string> requestedFile(std::string_view target);

}  // namespace tarvelin::program::live
