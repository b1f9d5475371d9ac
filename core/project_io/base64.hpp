#pragma once
// Standard padded Base64 (RFC 4648, "=" fill) for the PDFs that the older
// single-file project embeds: tens of megabytes a project, so the codec works
// 32 characters at a time with AVX2 where the processor has it, else a quad
// at a time through tables.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.hpp"

namespace brev::project_io {

// Characters of the Base64 text of `size` bytes.
constexpr std::size_t base64_encoded_size(std::size_t size) { return (size + 2) / 3 * 4; }

// Writes the Base64 text of `bytes` to `out`, which holds base64_encoded_size.
void base64_encode_into(std::string_view bytes, char* out);
std::string base64_encode(std::string_view bytes);

// Decodes padded Base64 text piece by piece, handing each piece's bytes to
// `sink`, so text of any length passes through a small buffer. Fails as
// base64_decode fails (the pieces before the fault were handed over); false
// when the sink answered false, which ends the decoding.
Expected<bool, std::string> base64_decode_to(std::string_view text,
                                             const std::function<bool(const unsigned char*, std::size_t)>& sink);

// The bytes of padded Base64 text; fails with "invalid Base64 at offset N",
// N the first character that cannot stand where it stands (the length for
// text cut short).
Expected<std::vector<unsigned char>, std::string> base64_decode(std::string_view text);

// Padded Base64 that arrives in pieces of any length, as a file read a buffer
// at a time gives it: whole quads are decoded as they come, one split between
// pieces is held, and the last one (which may end in "=") waits for finish().
// It only tells whether the text decodes; base64_decode names the fault.
class Base64Decoder {
public:
    // Bytes `out` must hold for a piece of `n` characters.
    static constexpr std::size_t room_for(std::size_t n) { return n / 4 * 3 + 3; }
    // Decodes the next piece into `out`: the bytes written, or nothing once
    // the text can no longer be padded Base64 (then every later call fails).
    std::optional<std::size_t> add(std::string_view piece, unsigned char* out);
    // The bytes of the last quad into `out` (room for 3), or nothing when the
    // text ends where padded Base64 cannot.
    std::optional<std::size_t> finish(unsigned char* out);

private:
    unsigned char held_[4] = {};
    std::size_t held_count_ = 0;  // 4 only for a quad that must be the last
    bool failed_ = false;
};

}  // namespace brev::project_io
