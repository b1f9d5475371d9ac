#include "project_io/base64.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>

#include "common/cpu.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace brev::project_io {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint32_t kBad = 0x01000000;

// One table per place in a quad, each value already shifted into its 24-bit
// slot, so a quad is four loads and three ORs; a bad character sets kBad.
struct DecodeTables {
    std::array<std::array<std::uint32_t, 256>, 4> place{};
    constexpr DecodeTables() {
        for (auto& t : place) t.fill(kBad);
        for (std::uint32_t v = 0; v < 64; ++v) {
            const auto c = static_cast<unsigned char>(kAlphabet[v]);
            place[0][c] = v << 18;
            place[1][c] = v << 12;
            place[2][c] = v << 6;
            place[3][c] = v;
        }
    }
};
constexpr DecodeTables kDecode;

// Two characters for every 12 bits.
struct EncodeTable {
    std::array<char, 8192> pairs{};
    constexpr EncodeTable() {
        for (int i = 0; i < 4096; ++i) {
            pairs[2 * i] = kAlphabet[i >> 6];
            pairs[2 * i + 1] = kAlphabet[i & 63];
        }
    }
};
constexpr EncodeTable kEncode;

inline std::uint32_t quad(const unsigned char* s) {
    return kDecode.place[0][s[0]] | kDecode.place[1][s[1]] | kDecode.place[2][s[2]] | kDecode.place[3][s[3]];
}

inline void put_quad(std::uint32_t v, unsigned char* o) {
    o[0] = static_cast<unsigned char>(v >> 16), o[1] = static_cast<unsigned char>(v >> 8);
    o[2] = static_cast<unsigned char>(v);
}

// The offset of the first bad character of the quad at `at`.
std::size_t bad_in_quad(std::string_view text, std::size_t at) {
    for (std::size_t i = 0; i < 4; ++i)
        if (kDecode.place[i][static_cast<unsigned char>(text[at + i])] & kBad) return at + i;
    return at;
}

// Decodes whole quads from `s` (`n` a multiple of 4) into `o` up to the
// first quad holding a bad character: the characters decoded.
std::size_t decode_prefix_scalar(const unsigned char* s, std::size_t n, unsigned char* o) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8, o += 6) {
        const std::uint32_t a = quad(s + i), b = quad(s + i + 4);
        if ((a | b) & kBad) break;
        put_quad(a, o), put_quad(b, o + 3);
    }
    for (; i + 4 <= n; i += 4, o += 3) {
        const std::uint32_t a = quad(s + i);
        if (a & kBad) break;
        put_quad(a, o);
    }
    return i;
}

void encode_scalar(const unsigned char* s, std::size_t whole, char* out) {
    for (std::size_t i = 0; i < whole; i += 3, out += 4) {
        const std::uint32_t v = (std::uint32_t{s[i]} << 16) | (std::uint32_t{s[i + 1]} << 8) | s[i + 2];
        std::memcpy(out, &kEncode.pairs[2 * (v >> 12)], 2);
        std::memcpy(out + 2, &kEncode.pairs[2 * (v & 0xFFF)], 2);
    }
}

#if defined(__x86_64__) || defined(__i386__)
// 32 characters a step: each byte's nibbles index two tables whose entries
// share a bit only for a character outside the alphabet, a third table
// turns the character into its 6 bits, and two multiply-adds pack four of
// those into three bytes. Each store writes 32 bytes of which 24 count, so
// the loop stops while the output still has room for the spare 8.
__attribute__((target("avx2"))) std::size_t decode_prefix_avx2(const unsigned char* s, std::size_t n,
                                                               unsigned char* o) {
    const __m256i lut_lo = _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A,
                                            0x1B, 0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                            0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
    const __m256i lut_hi = _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10,
                                            0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08,
                                            0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
    const __m256i lut_roll = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4,
                                              -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i slash = _mm256_set1_epi8('/');
    const __m256i pack_pairs = _mm256_set1_epi32(0x01400140);
    const __m256i pack_quads = _mm256_set1_epi32(0x00011000);
    const __m256i order = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6, 5, 4, 10,
                                           9, 8, 14, 13, 12, -1, -1, -1, -1);
    const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
    std::size_t i = 0;
    for (; i + 48 <= n; i += 32, o += 24) {
        __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        const __m256i hi_nibbles = _mm256_and_si256(_mm256_srli_epi32(text, 4), nibble);
        const __m256i lo_nibbles = _mm256_and_si256(text, nibble);
        const __m256i hi = _mm256_shuffle_epi8(lut_hi, hi_nibbles);
        const __m256i lo = _mm256_shuffle_epi8(lut_lo, lo_nibbles);
        if (!_mm256_testz_si256(lo, hi)) break;
        const __m256i roll = _mm256_shuffle_epi8(lut_roll, _mm256_add_epi8(_mm256_cmpeq_epi8(text, slash), hi_nibbles));
        text = _mm256_add_epi8(text, roll);
        __m256i bytes = _mm256_madd_epi16(_mm256_maddubs_epi16(text, pack_pairs), pack_quads);
        bytes = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(bytes, order), join);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), bytes);
    }
    return i + decode_prefix_scalar(s + i, n - i, o);
}

// 24 bytes a step into 32 characters: each lane's 12 bytes are spread to
// one 32-bit word per group of three, the four 6-bit values are moved into
// bytes by two multiplies, and a table indexed by their range adds the
// offset to their character. The loads read 4 bytes past the 24.
__attribute__((target("avx2"))) std::size_t encode_avx2(const unsigned char* s, std::size_t whole, char* out) {
    const __m256i spread = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10, 1, 0, 2, 1, 4, 3, 5, 4,
                                            7, 6, 8, 7, 10, 9, 11, 10);
    const __m256i offsets = _mm256_setr_epi8(65, 71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 0, 0, 65, 71, -4,
                                             -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 0, 0);
    std::size_t i = 0;
    for (; i + 28 <= whole; i += 24, out += 32) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 12));
        const __m256i in = _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1), spread);
        const __m256i ac =
            _mm256_mulhi_epu16(_mm256_and_si256(in, _mm256_set1_epi32(0x0fc0fc00)), _mm256_set1_epi32(0x04000040));
        const __m256i bd =
            _mm256_mullo_epi16(_mm256_and_si256(in, _mm256_set1_epi32(0x003f03f0)), _mm256_set1_epi32(0x01000010));
        const __m256i values = _mm256_or_si256(ac, bd);
        __m256i range = _mm256_subs_epu8(values, _mm256_set1_epi8(51));
        range = _mm256_sub_epi8(range, _mm256_cmpgt_epi8(values, _mm256_set1_epi8(25)));
        const __m256i text = _mm256_add_epi8(values, _mm256_shuffle_epi8(offsets, range));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), text);
    }
    return i;
}
#endif

std::size_t decode_prefix(const unsigned char* s, std::size_t n, unsigned char* o) {
#if defined(__x86_64__) || defined(__i386__)
    if (cpu_has_avx2()) return decode_prefix_avx2(s, n, o);
#endif
    return decode_prefix_scalar(s, n, o);
}

// Decodes `n` characters of whole quads without fill into `o`; the offset
// of the first bad character, if any.
std::optional<std::size_t> decode_quads(std::string_view text, std::size_t from, std::size_t n, unsigned char* o) {
    const std::size_t done = decode_prefix(reinterpret_cast<const unsigned char*>(text.data()) + from, n, o);
    if (done == n) return std::nullopt;
    return bad_in_quad(text, from + done);
}

// The last quad of a text, "xy==", "xyz=" or "xyzw", into `o`: its bytes, or
// nothing with `bad` at the offset in the quad of its first bad character.
std::optional<std::size_t> decode_last_quad(const unsigned char* q, unsigned char* o, std::size_t* bad = nullptr) {
    const int fill = q[3] != '=' ? 0 : (q[2] == '=' ? 2 : 1);
    const unsigned char last[4] = {q[0], q[1], fill == 2 ? static_cast<unsigned char>('A') : q[2],
                                   fill >= 1 ? static_cast<unsigned char>('A') : q[3]};
    const std::uint32_t a = quad(last);
    if (a & kBad) {
        if (bad) *bad = bad_in_quad(std::string_view(reinterpret_cast<const char*>(last), 4), 0);
        return std::nullopt;
    }
    put_quad(a, o);
    return static_cast<std::size_t>(3 - fill);
}

std::string bad_at(std::size_t offset) { return "invalid Base64 at offset " + std::to_string(offset); }

}  // namespace

void base64_encode_into(std::string_view bytes, char* out) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t whole = bytes.size() / 3 * 3;
    std::size_t i = 0;
#if defined(__x86_64__) || defined(__i386__)
    if (cpu_has_avx2()) i = encode_avx2(s, whole, out);
#endif
    encode_scalar(s + i, whole - i, out + i / 3 * 4);
    out += whole / 3 * 4;
    i = whole;
    const std::size_t rest = bytes.size() - whole;
    if (rest == 0) return;
    const std::uint32_t v = (std::uint32_t{s[i]} << 16) | (rest == 2 ? std::uint32_t{s[i + 1]} << 8 : 0);
    out[0] = kAlphabet[v >> 18];
    out[1] = kAlphabet[(v >> 12) & 63];
    out[2] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out[3] = '=';
}

std::string base64_encode(std::string_view bytes) {
    std::string out(base64_encoded_size(bytes.size()), '\0');
    base64_encode_into(bytes, out.data());
    return out;
}

Expected<bool, std::string> base64_decode_to(std::string_view text,
                                             const std::function<bool(const unsigned char*, std::size_t)>& sink) {
    if (text.empty()) return true;
    // Every quad but the last is whole; the last may end in one or two "=".
    const std::size_t full = text.size() / 4 * 4;
    const std::size_t body = full == text.size() ? full - 4 : full;
    constexpr std::size_t kPiece = std::size_t{1} << 20;  // characters, whole quads
    std::vector<unsigned char> buffer(std::min(body, kPiece) / 4 * 3);
    for (std::size_t at = 0; at < body; at += kPiece) {
        const std::size_t n = std::min(kPiece, body - at);
        if (auto bad = decode_quads(text, at, n, buffer.data())) return fail(bad_at(*bad));
        if (!sink(buffer.data(), n / 4 * 3)) return false;
    }
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    if (full != text.size()) {
        // A character past the last whole quad: bad where it stands when it
        // is no Base64 character, else the text is cut short.
        for (std::size_t k = full; k < text.size(); ++k)
            if (kDecode.place[0][s[k]] & kBad) return fail(bad_at(k));
        return fail(bad_at(text.size()));
    }
    unsigned char bytes[3];
    std::size_t bad = 0;
    const auto last = decode_last_quad(s + body, bytes, &bad);
    if (!last) return fail(bad_at(body + bad));
    return sink(bytes, *last);
}

Expected<std::vector<unsigned char>, std::string> base64_decode(std::string_view text) {
    std::vector<unsigned char> out;
    out.reserve(text.size() / 4 * 3);
    BREV_TRY_VOID(base64_decode_to(text, [&](const unsigned char* bytes, std::size_t n) {
        out.insert(out.end(), bytes, bytes + n);
        return true;
    }));
    return out;
}

std::optional<std::size_t> Base64Decoder::add(std::string_view piece, unsigned char* out) {
    if (failed_) return std::nullopt;
    const auto* s = reinterpret_cast<const unsigned char*>(piece.data());
    const std::size_t n = piece.size();
    std::size_t i = 0, written = 0;
    if (held_count_ > 0) {
        while (held_count_ < 4 && i < n) held_[held_count_++] = s[i++];
        if (held_count_ < 4) return 0;
        // A quad that only the last can be takes nothing after it.
        const std::uint32_t a = quad(held_);
        if (a & kBad) return i == n ? std::optional<std::size_t>(0) : (failed_ = true, std::nullopt);
        put_quad(a, out);
        written = 3, held_count_ = 0;
    }
    const std::size_t whole = (n - i) / 4 * 4;
    const std::size_t done = decode_prefix(s + i, whole, out + written);
    written += done / 4 * 3;
    i += done;
    if (done < whole) {
        // The quad that stopped the decoding can only be the last one.
        if (n - i > 4) return failed_ = true, std::nullopt;
    }
    while (i < n) held_[held_count_++] = s[i++];
    return written;
}

std::optional<std::size_t> Base64Decoder::finish(unsigned char* out) {
    if (failed_) return std::nullopt;
    if (held_count_ == 0) return 0;
    if (held_count_ != 4) return failed_ = true, std::nullopt;
    held_count_ = 0;
    return decode_last_quad(held_, out);
}

}  // namespace brev::project_io
