#pragma once
// Fetches an address over HTTPS only (redirects included) and hands the body
// on chunk by chunk, so that the receiver bounds and stores it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "common/expected.hpp"

namespace brev::https {

using Step = Expected<void, std::string>;

// What receives a body: `started` once, with the announced length when there
// is one, then every chunk. A failure stops the transfer, and its text is
// what the fetch answers. `cancelled`, when set, is asked while the transfer
// waits too (connecting, stalled), and stops it when it answers true.
struct FetchSink {
    std::function<Step(std::optional<std::uint64_t> content_length)> started;
    std::function<Step(const char* data, std::size_t size)> chunk;
    std::function<bool()> cancelled;
};

struct FetchOptions {
    std::string ca_file;  // trusted certificates instead of the system's, when set
};

using Fetcher = std::function<Step(const std::string& url, const FetchOptions& options, FetchSink& sink)>;

// Refuses every address that is not "https://HOST...".
Step check_https_address(const std::string& url);

Step fetch_https(const std::string& url, const FetchOptions& options, FetchSink& sink);

}  // namespace brev::https
