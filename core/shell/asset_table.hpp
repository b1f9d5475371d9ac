#pragma once
// The embedded interface: a table of compressed files built with the program,
// and the rules by which its origin serves them.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brev::shell {

struct EmbeddedAsset {
    std::string_view path;  // absolute in the interface origin, "/index.html"
    std::string_view mime;
    const unsigned char* data;  // Brotli
    std::size_t size;
    std::size_t plain_size;
    std::string_view script_hashes;  // "'sha256-...'" of the page's inline scripts, space separated
};

// The table generated from the built interface.
std::span<const EmbeddedAsset> embedded_interface();

struct ServedAsset {
    int status = 404;
    std::string mime;
    std::vector<std::uint8_t> body;
    std::string policy;  // the Content-Security-Policy header; empty on non-HTML answers
};

// The policy of every interface page, `script_hashes` added to script-src.
std::string content_security_policy(std::string_view script_hashes);

// Serves a request path: a trailing "/" dropped, "" meaning "/index.html",
// then the exact path, the path with ".html", or else "/index.html".
ServedAsset serve_interface_path(std::span<const EmbeddedAsset> table, std::string_view path);

}  // namespace brev::shell
