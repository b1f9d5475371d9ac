#pragma once
// Fetches an address over HTTPS only (redirects included) and hands the body
// on chunk by chunk, so that the receiver bounds and stores it.
#include <chrono>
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

// A transfer that stays below this many bytes a second for the stall time has
// stalled, whatever its deadline.
inline constexpr long kLowestSpeedBytes = 1024;
inline constexpr std::chrono::seconds kStallTime{30};

struct FetchOptions {
    std::string ca_file;  // trusted certificates instead of the system's, when set
    // The whole transfer, connecting and redirects included.
    std::chrono::seconds deadline{30};
};

// The bounds a fetch runs under: the options' deadline and the stall time,
// each lowered by BREVANTILE_FETCH_DEADLINE_SECONDS and
// BREVANTILE_FETCH_STALL_SECONDS when those are set (tests use them to keep
// slow hosts quick).
struct FetchBounds {
    std::chrono::seconds deadline;
    std::chrono::seconds stall;
};
FetchBounds fetch_bounds(const FetchOptions& options);

using Fetcher = std::function<Step(const std::string& url, const FetchOptions& options, FetchSink& sink)>;

// Refuses every address that is not "https://HOST...".
Step check_https_address(const std::string& url);

// `url` with `name=value` added to its query, the fragment kept after it.
Expected<std::string, std::string> with_query(const std::string& url, const std::string& name,
                                              const std::string& value);

Step fetch_https(const std::string& url, const FetchOptions& options, FetchSink& sink);

// Stops every fetch under way and refuses later ones: for the program's end,
// so that no transfer holds a worker the exit waits for. From any thread.
void cancel_all_fetches();

}  // namespace brev::https
