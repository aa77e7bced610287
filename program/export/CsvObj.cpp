// CSV and OBJ exports, see CsvObj.h.
#include "export/CsvObj.h"

#include <tarvelin/timeline/Lines.h>
#include "export/Trace.h"

#include <fast_float/fast_float.h>
#include <tarvelin/core/PortText.h>

#include <charconv>
#include <cmath>
#include <unordered_map>
#include <vector>

namespace tarvelin::program {
namespace {

// Appends the shortest text that reads back to the same float: to_chars's,
// or where the C++ library has no to_chars of a float (emscripten's, for the
// site) the core's form of it, the same bytes.
void appendFloat(std::string& out, float v) {
#if defined(__cpp_lib_to_chars)
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
#else
    out += formatFloat(v);
#endif
}

// x, y and z of an entry, each followed by `sep`
void appendXyz(std::string& out, const Entry& e, char sep) {
    for (float v : {e.x, e.y, e.z}) {
        appendFloat(out, v);
        out += sep;
    }
}

bool put(std::FILE* out, const std::string& s) {
    return std::fwrite(s.data(), 1, s.size(), out) == s.size();
}

// Writes the buffer out once it has grown past 64 KiB.
bool putWhenFull(std::FILE* out, std::string& buf) {
    if (buf.size() <= (1u << 16)) return true;
    const bool ok = put(out, buf);
    buf.clear();
    return ok;
}

struct PointKey {
    uint32_t x, y, z;
    bool operator==(const PointKey& o) const { return x == o.x && y == o.y && z == o.z; }
};
struct PointHash {
    std::size_t operator()(const PointKey& k) const { return fnv1a(&k, sizeof k); }
};

}  // namespace

bool writeCsv(std::FILE* out, const Snapshot& s) {
    std::string buf = "x,y,z,w\n";
    for (const Entry& e : s) {
        appendXyz(buf, e, ',');
        appendFloat(buf, e.w);
        buf += '\n';
        if (!putWhenFull(out, buf)) return false;
    }
    return put(out, buf);
}

bool readCsv(std::string_view text, Snapshot* out, std::string* error) {
    out->clear();
    Lines lines(text);
    std::string_view s;
    while (lines.next(&s)) {
        const uint64_t line = lines.number();
        if (line == 1) {
            if (s != "x,y,z,w") {
                *error = "line 1: header is not x,y,z,w";
                return false;
            }
            continue;
        }
        float v[4];
        const char* p = s.data();
        const char* end = s.data() + s.size();
        for (int k = 0; k < 4; ++k) {
            const auto r = fast_float::from_chars(p, end, v[k]);
            const char want = k < 3 ? ',' : '\0';
            if (r.ec != std::errc() || (want ? (r.ptr == end || *r.ptr != want) : r.ptr != end)) {
                *error = "line " + std::to_string(line) + ": not four numbers";
                return false;
            }
            p = r.ptr + (want ? 1 : 0);
        }
        out->push_back({v[0], v[1], v[2], v[3]});
    }
    if (lines.number() == 0) {
        *error = "empty file";
        return false;
    }
    return true;
}

bool writeObj(std::FILE* out, const Snapshot& s) {
    // 3D tools refuse nan and inf coordinates: a segment with such an end is
    // left out, and a lone trailing entry makes no segment
    std::vector<std::size_t> kept;  // first entry of each segment written
    kept.reserve(s.size() / 2);
    for (std::size_t k = 0; k + 1 < s.size(); k += 2)
        if (finitePoint(s[k]) && finitePoint(s[k + 1])) kept.push_back(k);

    std::string buf = "# tarvelin tree: " + std::to_string(kept.size()) + " segments";
    if (kept.size() != s.size() / 2)
        buf +=
            " (" + std::to_string(s.size() / 2 - kept.size()) + " with non-finite ends left out)";
    buf += "\no tree\n";
    // one vertex per distinct point, so shared branch points join their segments
    std::unordered_map<PointKey, std::size_t, PointHash> index;
    index.reserve(kept.size() + 1);
    std::vector<std::size_t> ref(s.size());
    for (std::size_t seg : kept)
        for (std::size_t k = seg; k < seg + 2; ++k) {
            const Entry& e = s[k];
            const PointKey key{canonicalBits(e.x), canonicalBits(e.y), canonicalBits(e.z)};
            const auto [it, added] = index.emplace(key, index.size() + 1);  // OBJ counts from 1
            ref[k] = it->second;
            if (added) {
                buf += "v ";
                appendXyz(buf, e, ' ');
                buf.back() = '\n';
            }
            if (!putWhenFull(out, buf)) return false;
        }
    // child end first, as in the list
    for (std::size_t k : kept) {
        buf += "l " + std::to_string(ref[k]) + ' ' + std::to_string(ref[k + 1]) + '\n';
        if (!putWhenFull(out, buf)) return false;
    }
    return put(out, buf);
}

}  // namespace tarvelin::program
