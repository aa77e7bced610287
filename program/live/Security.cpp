// Host, Origin and request-path checks, see Security.h.
#include "Security.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>

namespace tarvelin::program::live {
namespace {

// Letters match in either case. Equal lengths come first, so one index is valid in both views; the
// casts keep high bytes from reaching tolower as negative values.
bool sameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k)
        if (std::tolower(static_cast<unsigned char>(a[k])) !=
            std::tolower(static_cast<unsigned char>(b[k])))
            return false;
    return true;
}

bool isIpv4(const std::string& s) {
    in_addr a;
    return inet_pton(AF_INET, s.c_str(), &a) == 1;
}
bool isIpv6(const std::string& s) {
    in6_addr a;
    return inet_pton(AF_INET6, s.c_str(), &a) == 1;
}

// Compared as text, which works because Server::listen stores the address in the form to_string
// gives it.
bool isWildcard(const std::string& address) { return address == "0.0.0.0" || address == "::"; }

// "name:port" or "[v6]:port" into name (brackets kept) and port text.
bool splitHost(std::string_view host, std::string_view* name, std::string_view* port) {
    // A colon separates a port only when it comes after the last bracket: "[::1]:8080" splits into
    // "[::1]" and "8080", while the colons of "[::1]" belong to the address.
    const std::size_t colon = host.rfind(':');
    const std::size_t bracket = host.rfind(']');
    if (colon == std::string_view::npos || (bracket != std::string_view::npos && colon < bracket)) {
        *name = host;
        *port = {};
        return true;
    }
    *name = host.substr(0, colon);
    *port = host.substr(colon + 1);
    // "localhost:" fails here, so an empty port after success means that no colon introduced one.
    return !port->empty();
}

}  // namespace

bool isLoopback(const std::string& address) {
    in_addr v4;
    if (inet_pton(AF_INET, address.c_str(), &v4) == 1)
        return (reinterpret_cast<const unsigned char*>(&v4)[0]) == 127;
    in6_addr v6;
    if (inet_pton(AF_INET6, address.c_str(), &v6) != 1) return false;
    const unsigned char* b = v6.s6_addr;
    static const unsigned char loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return std::equal(b, b + 16, loopback) || (std::equal(b, b + 12, mapped) && b[12] == 127);
}

bool hostAllowed(std::string_view host, const Served& served) {
    // Refusing control bytes first also keeps a NUL from cutting the text short at the c_str()
    // calls below.
    for (char c : host)
        if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7f)
            return false;
    std::string_view name, port;
    if (host.empty() || !splitHost(host, &name, &port)) return false;
    // no port given means the scheme's own, 80
    const std::string expected = std::to_string(served.port);
    // Ports are compared as text, so "08080" does not match 8080.
    if (port.empty() ? served.port != 80 : port != expected) return false;
    const bool bracketed = name.size() >= 2 && name.front() == '[' && name.back() == ']';
    const std::string bare(bracketed ? name.substr(1, name.size() - 2) : name);
    // From here on, bracketed also means a valid IPv6 literal, which the wildcard case relies on.
    if (bracketed && !isIpv6(bare)) return false;
    if (isWildcard(served.address)) return isIpv4(bare) || bracketed || sameText(bare, "localhost");
    if (sameText(bare, "localhost")) return isLoopback(served.address);
    // IPv6 has several spellings of one address, so the bytes are compared: "[0:0:0:0:0:0:0:1]"
    // matches a served "::1".
    if (isIpv6(served.address)) {
        in6_addr a, b;
        return bracketed && inet_pton(AF_INET6, bare.c_str(), &a) == 1 &&
               inet_pton(AF_INET6, served.address.c_str(), &b) == 1 &&
               std::string_view(reinterpret_cast<const char*>(&a), sizeof a) ==
                   std::string_view(reinterpret_cast<const char*>(&b), sizeof b);
    }
    return !bracketed && bare == served.address;
}

bool originAllowed(std::string_view origin, bool hasOrigin, std::string_view host) {
    if (!hasOrigin) return true;
    constexpr std::string_view scheme = "http://";
    return origin.size() == scheme.size() + host.size() &&
           sameText(origin.substr(0, scheme.size()), scheme) &&
           sameText(origin.substr(scheme.size()), host);
}

bool exportAllowed(std::string_view fetchSite, bool hasFetchSite, std::string_view origin,
                   bool hasOrigin, std::string_view host) {
    // A header that is present but empty is refused; an absent one leaves the decision to the
    // Origin.
    if (hasFetchSite && !sameText(fetchSite, "same-origin") && !sameText(fetchSite, "none"))
        return false;
    return originAllowed(origin, hasOrigin, host);
}

std::optional<std::string> requestedFile(std::string_view target) {
    const std::size_t query = target.find('?');
    if (query != std::string_view::npos) target = target.substr(0, query);
    if (target.empty() || target.front() != '/') return std::nullopt;  // absolute-form or '*'
    if (target == "/") return std::string("index.html");
    target.remove_prefix(1);
    for (char c : target)
        if (c == '%' || c == '\\' || c == '\0' || static_cast<unsigned char>(c) < 0x20 ||
            static_cast<unsigned char>(c) >= 0x7f)
            return std::nullopt;
    std::size_t at = 0;
    // The <= lets a trailing slash produce a last, empty segment: for "a/" the second pass starts
    // at 2, the size, and refuses it. For "a" the next start is 2, past the size of 1, and the
    // loop ends.
    while (at <= target.size()) {
        std::size_t slash = target.find('/', at);
        if (slash == std::string_view::npos) slash = target.size();
        const std::string_view segment = target.substr(at, slash - at);
        if (segment.empty() || segment == "." || segment == "..") return std::nullopt;
        at = slash + 1;
    }
    return std::string(target);
}

}  // namespace tarvelin::program::live
