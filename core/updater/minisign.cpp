/*
 * Verifies a file against a minisign signature and answers the signature's trusted comment. The
 * caller first turns its key text into a MinisignKey with one of the two key parsers and hands
 * that to verify_file, which splits the signature text, reads the file through signed_message and
 * then makes two Ed25519 checks: one over the file or its digest, one over the signature together
 * with the comment. The three public functions begin with sodium_ready, because the helpers call
 * libsodium without asking for it themselves.
 */
#include "updater/minisign.hpp"

#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <vector>

#include "common/files.hpp"

namespace brev::updater {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
// The trailing space belongs to the prefix: parse_signature cuts exactly this length, so the
// comment it keeps starts at its first signed byte.
constexpr std::string_view kTrusted = "trusted comment: ";
// The legacy form needs the whole file in memory.
constexpr std::size_t kLegacyLimit = std::size_t{512} << 20;

bool sodium_ready() {
    // sodium_init answers 1 when the library was already started and -1 on failure, hence the test
    // for >= 0. The static keeps the first answer, so a failed start is not tried again.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

Expected<std::vector<std::uint8_t>, std::string> decode_base64(const std::string& text, const char* what) {
    // Base64 turns four characters into at most three bytes, so a buffer as long as the text is
    // large enough; it is cut to the decoded length afterwards.
    std::vector<std::uint8_t> out(text.size());
    std::size_t len = 0;
    // Line breaks are skipped. With no end pointer given, libsodium fails on any other stray
    // character instead of stopping there with a partial result.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), "\r\n", &len, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return fail(std::string(what) + " is not Base64");
    out.resize(len);
    return out;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // Files with LF and CRLF endings give the same lines, and blank lines do not count towards
        // the number the parsers expect.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

bool starts_with(const std::string& s, std::string_view prefix) { return s.rfind(prefix, 0) == 0; }

// Hands the file's bytes from its start to `take`, chunk by chunk.
template <class Take>
Expected<void, std::string> read_chunks(int fd, const std::string& name, Take&& take) {
    std::vector<unsigned char> buf(1 << 16);
    for (off_t offset = 0;;) {
        // pread works from its own offset, so the descriptor's position stays where the caller had
        // it. A short read is fine, as the offset advances by what really came.
        const ssize_t n = ::pread(fd, buf.data(), buf.size(), offset);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail("cannot read " + name + ": " + errno_text(errno));
        if (n == 0) return {};
        if (auto taken = take(buf.data(), static_cast<std::size_t>(n)); !taken) return taken;
        offset += n;
    }
}

struct SignatureLines {
    std::vector<std::uint8_t> signature;  // algorithm, key id, Ed25519 signature
    std::string trusted_comment;
    std::vector<std::uint8_t> global_signature;
};

Expected<SignatureLines, std::string> parse_signature(const std::string& text) {
    const auto lines = lines_of(text);
    if (lines.size() != 4 || !starts_with(lines[0], kUntrusted) || !starts_with(lines[2], kTrusted))
        return fail(std::string("the signature file is not in minisign form"));
    BREV_TRY(signature, decode_base64(lines[1], "the signature line"));
    // Algorithm, key id and signature make 2 + 8 + 64 = 74 bytes. verify_file indexes into this
    // buffer without further checks and relies on this length.
    if (signature->size() != 2 + 8 + crypto_sign_BYTES)
        return fail(std::string("the signature line has the wrong length"));
    BREV_TRY(global, decode_base64(lines[3], "the trusted comment's signature"));
    if (global->size() != crypto_sign_BYTES)
        return fail(std::string("the trusted comment's signature has the wrong length"));
    return SignatureLines{std::move(*signature), lines[2].substr(kTrusted.size()), std::move(*global)};
}

// What the signature covers: the file itself or its digest.
Expected<std::vector<std::uint8_t>, std::string> signed_message(int fd, const std::string& name, bool prehashed) {
    std::vector<std::uint8_t> message;
    crypto_generichash_state state;
    // The digest length of 64 given here must be the one passed to crypto_generichash_final below.
    crypto_generichash_init(&state, nullptr, 0, 64);
    BREV_TRY_VOID(read_chunks(fd, name, [&](const unsigned char* bytes, std::size_t n) -> Expected<void, std::string> {
        if (prehashed) {
            crypto_generichash_update(&state, bytes, n);
            return {};
        }
        // Tested before the bytes are added, so the buffer holds 512 MiB at most. The prehashed
        // form has no such limit, since it keeps only the hash state.
        if (message.size() + n > kLegacyLimit) return fail(name + " is too large for a legacy signature");
        message.insert(message.end(), bytes, bytes + n);
        return {};
    }));
    if (prehashed) {
        message.resize(64);
        crypto_generichash_final(&state, message.data(), message.size());
    }
    return message;
}

}  // namespace

Expected<MinisignKey, std::string> parse_public_key_file(const std::string& text) {
    if (!sodium_ready()) return fail(std::string("libsodium did not start"));
    const auto lines = lines_of(text);
    if (lines.size() != 2 || !starts_with(lines[0], kUntrusted))
        return fail(std::string("the public key is not a minisign key file"));
    BREV_TRY(raw, decode_base64(lines[1], "the public key line"));
    // The key line decodes to 42 bytes: "Ed", 8 of key id and 32 of public key, which is why the
    // copies below start at 2 and 10.
    if (raw->size() != 2 + 8 + 32 || (*raw)[0] != 'E' || (*raw)[1] != 'd')
        return fail(std::string("the public key is not an Ed25519 minisign key"));
    MinisignKey key;
    std::memcpy(key.key_id.data(), raw->data() + 2, 8);
    std::memcpy(key.public_key.data(), raw->data() + 10, 32);
    return key;
}

Expected<MinisignKey, std::string> parse_public_key_setting(const std::string& base64_file) {
    if (!sodium_ready()) return fail(std::string("libsodium did not start"));
    // Base64 is undone twice: here to get the two-line key file, and in parse_public_key_file for
    // its second line.
    BREV_TRY(text, decode_base64(base64_file, "the public key setting"));
    return parse_public_key_file(std::string(text->begin(), text->end()));
}

Expected<std::string, std::string> verify_file(int fd, const std::string& name, const std::string& signature_text,
                                               const MinisignKey& key) {
    if (!sodium_ready()) return fail(std::string("libsodium did not start"));
    BREV_TRY(sig, parse_signature(signature_text));
    const std::uint8_t* raw = sig->signature.data();
    // "ED" marks a signature over the digest and "Ed" one over the file itself; the case of the
    // second letter decides how the file is read.
    const bool prehashed = raw[0] == 'E' && raw[1] == 'D';
    if (!prehashed && !(raw[0] == 'E' && raw[1] == 'd'))
        return fail(std::string("the signature uses an unknown algorithm"));
    // Comparing ids avoids reading the whole file for a foreign key and gives a clearer message. A
    // match proves nothing yet; the signature check below does.
    if (std::memcmp(raw + 2, key.key_id.data(), 8) != 0)
        return fail(std::string("the signature was made with another key"));
    const std::uint8_t* ed25519 = raw + 10;

    BREV_TRY(message, signed_message(fd, name, prehashed));
    if (crypto_sign_verify_detached(ed25519, message->data(), message->size(), key.public_key.data()) != 0)
        return fail(std::string("the signature does not match the file"));

    // The second signature covers the 64 signature bytes followed by the comment, without
    // algorithm or key id. This ties the comment to this signature, so one taken from another
    // signature fails.
    std::vector<std::uint8_t> global(ed25519, ed25519 + crypto_sign_BYTES);
    global.insert(global.end(), sig->trusted_comment.begin(), sig->trusted_comment.end());
    if (crypto_sign_verify_detached(sig->global_signature.data(), global.data(), global.size(),
                                    key.public_key.data()) != 0)
        return fail(std::string("the trusted comment does not match its signature"));
    return sig->trusted_comment;
}

}  // namespace brev::updater
