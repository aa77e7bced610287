// Page folder look-up and manifest reading, see Files.h.
#include "Files.h"

#include <tarvelin/core/Printable.h>
#include <tarvelin/timeline/Lines.h>
#include "Security.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tarvelin::program::live {
namespace {

// where the build puts the libraries the page imports (page.cmake)
constexpr char kLibraries[] = "vendor/";

// Reads in blocks until fread gives nothing, then asks ferror whether that was the end or a
// failure. A file that cannot be opened leaves *out untouched; a failed read leaves in it what
// came before the failure.
bool readFile(const std::string& path, std::string* out, std::string* error) {
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) {
        *error = printable(path) + ": " + std::strerror(errno);
        return false;
    }
    out->clear();
    char buf[1 << 16];
    std::size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, in)) > 0) out->append(buf, got);
    const bool bad = std::ferror(in) != 0;
    // Kept before fclose, which may set errno itself and would hide the reason of the failed read.
    const int err = errno;
    std::fclose(in);
    if (bad) *error = printable(path) + ": " + std::strerror(err);
    return !bad;
}

}  // namespace

bool pageFolder(std::string* folder, std::string* error) {
    std::string exe(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", exe.data(), exe.size());
    // readlink writes no terminator and cuts a long path without saying so, so a result that fills
    // the whole buffer is refused as possibly cut.
    if (n <= 0 || static_cast<std::size_t>(n) >= exe.size()) {
        *error = std::string("cannot tell where the program is: ") + std::strerror(errno);
        return false;
    }
    exe.resize(static_cast<std::size_t>(n));
    // The program's own name is dropped: /usr/bin/x gives /usr/bin/../share/tarvelin/live.
    const std::size_t slash = exe.rfind('/');
    *folder = (slash == std::string::npos ? std::string(".") : exe.substr(0, slash)) +
              "/../share/tarvelin/live";
    return true;
}

// The files gather in a local map that is moved to *out only at the end, so a failure leaves the
// caller's map as it was.
bool loadPage(const std::string& folder, PageFiles* out, std::string* error) {
    std::string manifest;
    if (!readFile(folder + "/files.txt", &manifest, error)) {
        *error = "no page files (" + *error + ")";
        return false;
    }
    PageFiles files;
    std::string missing;
    Lines lines(manifest);
    std::string_view line;
    while (lines.next(&line)) {
        // A manifest with CRLF line ends reads the same, and its blank lines are skipped.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        // a manifest name must be one a request could name
        const std::optional<std::string> name = requestedFile("/" + std::string(line));
        if (!name || *name != line) {
            *error = printable(folder) + "/files.txt:" + std::to_string(lines.number()) +
                     ": not a plain relative path";
            return false;
        }
        const std::string path = folder + "/" + *name;
        // libraries not installed are told apart, all of them at once
        if (name->rfind(kLibraries, 0) == 0 && access(path.c_str(), F_OK) != 0 && errno == ENOENT) {
            // Only an absent library is put off to the end; one that exists but cannot be read
            // fails below with its own reason.
            missing += (missing.empty() ? "" : ", ") + printable(*name);
            continue;
        }
        auto body = std::make_shared<std::string>();
        if (!readFile(path, body.get(), error)) return false;
        files[*name] = PageFile{contentTypeOf(*name), std::move(body)};
    }
    if (!missing.empty()) {
        *error = "the live page's libraries are not installed: " + printable(folder) + " lacks " +
                 missing +
                 "; install them with `npm ci` in the source folder, then build again "
                 "(scripts/setup does both)";
        return false;
    }
    // Tested on the loaded map, so an empty manifest is refused here too.
    if (files.find("index.html") == files.end()) {
        *error = printable(folder) + "/files.txt: names no index.html";
        return false;
    }
    *out = std::move(files);
    return true;
}

// Compares the end of the name, case included: app.js.map is application/json by its last
// extension, while PAGE.HTML gets the fallback type. The dot is part of each entry, so .mjs is not
// taken for .js.
std::string contentTypeOf(std::string_view name) {
    static const std::pair<std::string_view, const char*> kTypes[] = {
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".map", "application/json"},
        {".txt", "text/plain; charset=utf-8"},
        {".png", "image/png"},
        {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"},
    };
    for (const auto& [ext, type] : kTypes)
        if (name.size() >= ext.size() && name.substr(name.size() - ext.size()) == ext) return type;
    return "application/octet-stream";
}

}  // namespace tarvelin::program::live
