#pragma once
// The release manifest ("latest.json") an update endpoint serves, and the
// semantic versions it is compared by.
//   {"version": "1.2.0", "notes": "...", "pub_date": "2026-12-01T00:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "<text of the .minisig file>"}}}
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.hpp"

namespace brev::updater {

struct SemanticVersion {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::vector<std::string> prerelease;  // dot-separated identifiers after "-"
};

// MAJOR.MINOR.PATCH[-PRERELEASE][+BUILD]; a leading "v" is allowed.
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

// Negative, zero or positive as `a` precedes, equals or follows `b`; build
// metadata does not count.
int compare_versions(const SemanticVersion& a, const SemanticVersion& b);

struct Release {
    std::string version;
    std::string notes;
    std::string date;
    std::string url;
    std::string signature;
};

// The platform key this program looks up in "platforms": "linux-" + machine.
std::string this_platform();

// The release the manifest offers `platform`; fails naming what is missing.
Expected<Release, std::string> parse_release_manifest(const std::string& text, const std::string& platform);

}  // namespace brev::updater
