#pragma once
// Standard padded Base64 (RFC 4648, "=" fill) for the PDFs that the older
// single-file project embeds: tens of megabytes a project, so the codec works
// a quad at a time through tables rather than a character at a time.
#include <cstddef>
#include <functional>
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

}  // namespace brev::project_io
