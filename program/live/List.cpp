// The binary list message, see Protocol.h. One pass packs x, y, z and checks
// w; only a list with some other w (the node never publishes one) is written
// again whole.
#include "Protocol.h"

#include <tarvelin/core/FloatBits.h>

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarvelin::program::live {
namespace {

constexpr bool kLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
constexpr uint32_t kOneBits = 0x3f800000u;

void put32(char* p, uint32_t v) {
    for (int k = 0; k < 4; ++k) p[k] = static_cast<char>(v >> (8 * k));
}
void put64(char* p, uint64_t v) {
    for (int k = 0; k < 8; ++k) p[k] = static_cast<char>(v >> (8 * k));
}
uint32_t get32(const char* p) {
    uint32_t v = 0;
    for (int k = 3; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(p[k]);
    return v;
}
uint64_t get64(const char* p) {
    uint64_t v = 0;
    for (int k = 7; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(p[k]);
    return v;
}

// Packs x, y, z of every entry; false when some w is not exactly 1 (bit for
// bit: -1, 1 + ulp, NaN all count).
bool packXyz(const Entry* entries, std::size_t count, char* out) {
    uint32_t other = 0;  // any bit by which some w differs from 1
    if constexpr (kLittleEndian) {
        std::size_t k = 0;
#if defined(__SSE2__)
        // four entries (four loads) into three 16-byte stores by shuffles; the
        // four w's checked side by side
        const __m128 one = _mm_set1_ps(1.0f);
        __m128i differ = _mm_setzero_si128();
        for (; k + 4 <= count; k += 4, out += 48) {
            const float* in = &entries[k].x;
            const __m128 e0 = _mm_loadu_ps(in), e1 = _mm_loadu_ps(in + 4);
            const __m128 e2 = _mm_loadu_ps(in + 8), e3 = _mm_loadu_ps(in + 12);
            const __m128 z0x1 = _mm_shuffle_ps(e0, e1, _MM_SHUFFLE(0, 0, 2, 2));  // z0 z0 x1 x1
            const __m128 z2x3 = _mm_shuffle_ps(e2, e3, _MM_SHUFFLE(0, 0, 2, 2));  // z2 z2 x3 x3
            _mm_storeu_ps(reinterpret_cast<float*>(out),
                          _mm_shuffle_ps(e0, z0x1, _MM_SHUFFLE(2, 0, 1, 0)));  // x0 y0 z0 x1
            _mm_storeu_ps(reinterpret_cast<float*>(out + 16),
                          _mm_shuffle_ps(e1, e2, _MM_SHUFFLE(1, 0, 2, 1)));  // y1 z1 x2 y2
            _mm_storeu_ps(reinterpret_cast<float*>(out + 32),
                          _mm_shuffle_ps(z2x3, e3, _MM_SHUFFLE(2, 1, 2, 0)));  // z2 x3 y3 z3
            const __m128 w01 = _mm_shuffle_ps(e0, e1, _MM_SHUFFLE(3, 3, 3, 3));
            const __m128 w23 = _mm_shuffle_ps(e2, e3, _MM_SHUFFLE(3, 3, 3, 3));
            differ =
                _mm_or_si128(differ, _mm_xor_si128(_mm_castps_si128(w01), _mm_castps_si128(one)));
            differ =
                _mm_or_si128(differ, _mm_xor_si128(_mm_castps_si128(w23), _mm_castps_si128(one)));
        }
        other = static_cast<uint32_t>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(differ, _mm_setzero_si128())) != 0xffff);
#endif
        // each entry copied whole in one 16-byte move, its w overwritten by the
        // next entry's x (the last one moves 12)
        const char* in = reinterpret_cast<const char*>(entries + k);
        for (; k + 1 < count; ++k, in += 16, out += 12) {
            std::memcpy(out, in, 16);
            other |= bitsOf(entries[k].w) ^ kOneBits;
        }
        if (k < count) {
            std::memcpy(out, in, 12);
            other |= bitsOf(entries[count - 1].w) ^ kOneBits;
        }
        return other == 0;
    }
    for (std::size_t k = 0; k < count; ++k, out += 12) {
        const Entry& e = entries[k];
        put32(out, bitsOf(e.x));
        put32(out + 4, bitsOf(e.y));
        put32(out + 8, bitsOf(e.z));
        other |= bitsOf(e.w) ^ kOneBits;
    }
    return other == 0;
}

void packXyzw(const Entry* entries, std::size_t count, char* out) {
    if constexpr (kLittleEndian) {
        if (count > 0) std::memcpy(out, entries, count * 16);
        return;
    }
    for (std::size_t k = 0; k < count; ++k, out += 16) {
        const float v[4] = {entries[k].x, entries[k].y, entries[k].z, entries[k].w};
        for (int c = 0; c < 4; ++c) put32(out + 4 * c, bitsOf(v[c]));
    }
}

}  // namespace

bool encodeList(uint64_t execution, const Entry* entries, std::size_t count, std::string* out) {
    static_assert(sizeof(Entry) == 16, "entries are four packed floats");
    if (count > UINT32_MAX) return false;
    out->resize(kListHeaderBytes + count * 12);
    char* p = out->data();
    std::memcpy(p, "TVL1", 4);
    put64(p + 8, execution);
    put32(p + 16, static_cast<uint32_t>(count));
    uint32_t flags = kListEveryWIsOne;
    if (!packXyz(entries, count, p + kListHeaderBytes)) {
        flags = 0;
        out->resize(kListHeaderBytes + count * 16);
        p = out->data();
        packXyzw(entries, count, p + kListHeaderBytes);
    }
    put32(p + 4, flags);
    return true;
}

bool sameListValues(std::string_view a, std::string_view b) {
    // all but bytes 8-15, the execution number
    return a.size() == b.size() && a.size() >= kListHeaderBytes &&
           a.substr(0, 8) == b.substr(0, 8) && a.substr(16) == b.substr(16);
}

bool decodeList(std::string_view bytes, uint64_t* execution, Snapshot* out, std::string* error) {
    if (bytes.size() < kListHeaderBytes || bytes.substr(0, 4) != "TVL1") {
        *error = "not a list message";
        return false;
    }
    const uint32_t flags = get32(bytes.data() + 4);
    if ((flags & ~kListEveryWIsOne) != 0) {
        *error = "unknown flags";
        return false;
    }
    const uint64_t count = get32(bytes.data() + 16);
    const std::size_t each = (flags & kListEveryWIsOne) != 0 ? 12 : 16;
    if (bytes.size() - kListHeaderBytes != count * each) {
        *error = "size does not match the entry count";
        return false;
    }
    *execution = get64(bytes.data() + 8);
    out->resize(count);
    const char* p = bytes.data() + kListHeaderBytes;
    if (kLittleEndian && each == 12) {
        for (std::size_t k = 0; k < count; ++k, p += 12) {
            std::memcpy(&(*out)[k], p, 12);
            (*out)[k].w = 1.0f;
        }
        return true;
    }
    for (std::size_t k = 0; k < count; ++k, p += each) {
        Entry& e = (*out)[k];
        e.x = floatOf(get32(p));
        e.y = floatOf(get32(p + 4));
        e.z = floatOf(get32(p + 8));
        e.w = each == 16 ? floatOf(get32(p + 12)) : 1.0f;
    }
    return true;
}

}  // namespace tarvelin::program::live
