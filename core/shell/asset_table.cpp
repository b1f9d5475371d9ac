/*
 * Answers a request path from a table of Brotli-compressed files with the unpacked body, its type
 * and, for HTML, a content security policy. Unknown paths fall back on the entry page, so 404 is
 * left for a table without one. Nothing is cached: each request unpacks its file again.
 */
#include "shell/asset_table.hpp"

#include <brotli/decode.h>

#include <stdexcept>

namespace brev::shell {
namespace {

const EmbeddedAsset* find(std::span<const EmbeddedAsset> table, std::string_view path) {
    for (const auto& a : table)
        if (a.path == path) return &a;
    return nullptr;
}

std::vector<std::uint8_t> decompress(const EmbeddedAsset& a) {
    std::vector<std::uint8_t> out(a.plain_size);
    std::size_t size = out.size();
    // `size` goes in as the buffer's capacity and comes back as the bytes written. Longer content
    // fails to decode, and shorter content is caught by the comparison.
    if (BrotliDecoderDecompress(a.size, a.data, &size, out.data()) != BROTLI_DECODER_RESULT_SUCCESS ||
        size != a.plain_size)
        throw std::runtime_error("embedded asset " + std::string(a.path) + " is damaged");
    return out;
}

}  // namespace

std::string content_security_policy(std::string_view script_hashes) {
    std::string script_src = "'self' 'unsafe-inline' 'unsafe-eval' blob:";
    // A hash in script-src makes browsers ignore 'unsafe-inline' there, so once hashes are given,
    // an inline script runs only if its hash is listed.
    if (!script_hashes.empty()) script_src += " " + std::string(script_hashes);
    return "default-src 'self' http://localhost:* http://127.0.0.1:* http://brevantile.localhost brevantile:; "
           "connect-src 'self' http://localhost:* http://127.0.0.1:* http://ipc.localhost ipc: ipc://localhost "
           "http://brevantile.localhost brevantile: blob: data:; "
           "img-src 'self' http://brevantile.localhost brevantile: asset: http://asset.localhost "
           "https://asset.localhost blob: data:; "
           "script-src " +
           script_src +
           "; "
           "worker-src 'self' blob:; "
           "style-src 'self' 'unsafe-inline'; "
           "frame-src 'self'";
}

ServedAsset serve_interface_path(std::span<const EmbeddedAsset> table, std::string_view path) {
    std::string key(path);
    // "/about/" becomes "/about" and may then match "/about.html"; "/" becomes empty and so the
    // entry page.
    if (!key.empty() && key.back() == '/') key.pop_back();
    if (key.empty()) key = "/index.html";
    if (key.front() != '/') key.insert(key.begin(), '/');
    const EmbeddedAsset* asset = find(table, key);
    if (asset == nullptr) asset = find(table, key + ".html");
    if (asset == nullptr) asset = find(table, "/index.html");
    ServedAsset out;
    if (asset == nullptr) return out;
    out.status = 200;
    out.mime = std::string(asset->mime);
    out.body = decompress(*asset);
    if (out.mime == "text/html") out.policy = content_security_policy(asset->script_hashes);
    return out;
}

}  // namespace brev::shell
