#pragma once
// Checks minisign (Ed25519) signatures: the legacy form signs the file
// itself, the default form signs its BLAKE2b-512 digest; both carry a
// trusted comment signed together with the signature.
#include <array>
#include <cstdint>
#include <string>

#include "common/expected.hpp"

namespace brev::updater {

struct MinisignKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> public_key{};
};

// Reads a public-key file's text: an "untrusted comment:" line and the key
// line. Fails naming what is wrong with it.
Expected<MinisignKey, std::string> parse_public_key_file(const std::string& text);

// The form installations keep the key in: the Base64 of a public-key file.
Expected<MinisignKey, std::string> parse_public_key_setting(const std::string& base64_file);

// Verifies the file open at `fd` (read from its start, its position left
// alone; `name` for messages) against the text of its ".minisig" file; on
// success the trusted comment is returned. The caller goes on reading the
// same descriptor, so the bytes checked are the bytes used.
Expected<std::string, std::string> verify_file(int fd, const std::string& name, const std::string& signature_text,
                                               const MinisignKey& key);

}  // namespace brev::updater
