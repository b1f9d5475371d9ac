#include "project_io/base64.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>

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

// The offset of the first bad character of the quad at `at`.
std::size_t bad_in_quad(std::string_view text, std::size_t at) {
    for (std::size_t i = 0; i < 4; ++i)
        if (kDecode.place[i][static_cast<unsigned char>(text[at + i])] & kBad) return at + i;
    return at;
}

// Decodes `n` characters of whole quads without fill into `o`; the offset
// of the first bad character, if any.
std::optional<std::size_t> decode_quads(std::string_view text, std::size_t from, std::size_t n, unsigned char* o) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data()) + from;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8, o += 6) {
        const std::uint32_t a = quad(s + i), b = quad(s + i + 4);
        if ((a | b) & kBad) return bad_in_quad(text, from + ((a & kBad) ? i : i + 4));
        o[0] = static_cast<unsigned char>(a >> 16), o[1] = static_cast<unsigned char>(a >> 8);
        o[2] = static_cast<unsigned char>(a), o[3] = static_cast<unsigned char>(b >> 16);
        o[4] = static_cast<unsigned char>(b >> 8), o[5] = static_cast<unsigned char>(b);
    }
    for (; i < n; i += 4, o += 3) {
        const std::uint32_t a = quad(s + i);
        if (a & kBad) return bad_in_quad(text, from + i);
        o[0] = static_cast<unsigned char>(a >> 16), o[1] = static_cast<unsigned char>(a >> 8);
        o[2] = static_cast<unsigned char>(a);
    }
    return std::nullopt;
}

std::string bad_at(std::size_t offset) { return "invalid Base64 at offset " + std::to_string(offset); }

}  // namespace

void base64_encode_into(std::string_view bytes, char* out) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t whole = bytes.size() / 3 * 3;
    std::size_t i = 0;
    for (; i < whole; i += 3, out += 4) {
        const std::uint32_t v = (std::uint32_t{s[i]} << 16) | (std::uint32_t{s[i + 1]} << 8) | s[i + 2];
        std::memcpy(out, &kEncode.pairs[2 * (v >> 12)], 2);
        std::memcpy(out + 2, &kEncode.pairs[2 * (v & 0xFFF)], 2);
    }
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
    constexpr std::size_t kPiece = std::size_t{1} << 22;  // characters, whole quads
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
    // The last quad: "xy==", "xyz=" or "xyzw".
    const unsigned char* q = s + body;
    const int fill = q[3] != '=' ? 0 : (q[2] == '=' ? 2 : 1);
    const unsigned char last[4] = {q[0], q[1], fill == 2 ? static_cast<unsigned char>('A') : q[2],
                                   fill >= 1 ? static_cast<unsigned char>('A') : q[3]};
    const std::uint32_t a = quad(last);
    if (a & kBad) return fail(bad_at(bad_in_quad(std::string_view(reinterpret_cast<const char*>(last), 4), 0) + body));
    const unsigned char bytes[3] = {static_cast<unsigned char>(a >> 16), static_cast<unsigned char>(a >> 8),
                                    static_cast<unsigned char>(a)};
    return sink(bytes, static_cast<std::size_t>(3 - fill));
}

Expected<std::vector<unsigned char>, std::string> base64_decode(std::string_view text) {
    std::vector<unsigned char> out;
    out.reserve(text.size() / 4 * 3);
    auto decoded = base64_decode_to(text, [&](const unsigned char* bytes, std::size_t n) {
        out.insert(out.end(), bytes, bytes + n);
        return true;
    });
    if (!decoded) return fail(std::move(decoded).error());
    return out;
}

}  // namespace brev::project_io
