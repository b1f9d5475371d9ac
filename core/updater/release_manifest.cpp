/*
 * Parses and orders semantic versions, and picks one platform's release out of a JSON manifest.
 * parse_semantic_version refuses malformed parts, and compare_versions relies on that when it
 * ranks numeric identifiers by their length. parse_release_manifest only requires the version to
 * be a non-empty text, so a caller must parse it before comparing.
 */
#include "updater/release_manifest.hpp"

#include <sys/utsname.h>

#include <algorithm>
#include <charconv>

#include "common/json_text.hpp"

namespace brev::updater {
namespace {

bool is_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A numeric part: digits without a leading zero.
std::optional<std::uint64_t> number_part(std::string_view s) {
    // "0" is allowed, "01" is not. A number above 2^64 - 1 makes from_chars report an error, so it
    // gives nothing instead of a wrapped value.
    if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    std::uint64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto at = s.find(sep);
        // Empty parts are kept: "1.2." gives "1", "2" and "", and an empty text gives one empty
        // part. This is how the parser notices and refuses "1.2.0-" or "1..0".
        parts.push_back(s.substr(0, at));
        if (at == std::string_view::npos) return parts;
        s.remove_prefix(at + 1);
    }
}

bool is_identifier(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
}

int compare_identifiers(const std::string& a, const std::string& b) {
    const bool na = is_digits(a), nb = is_digits(b);
    if (na && nb) {
        // Without leading zeros the longer number is the larger one, so "9" precedes "10" without
        // any conversion; for equal lengths, text order is number order.
        if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
        return a.compare(b);
    }
    if (na != nb) return na ? -1 : 1;  // numeric identifiers rank lower
    return a.compare(b);
}

std::string text_member(const Json& o, const char* key) {
    // Missing and null both read as empty, which lets notes and date be left out. Another type
    // throws, and parse_release_manifest catches it.
    if (!o.contains(key) || o[key].is_null()) return {};
    if (!o[key].is_string()) throw std::runtime_error(std::string("\"") + key + "\" is not a text");
    return o[key].get<std::string>();
}

}  // namespace

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
    if (!text.empty() && text[0] == 'v') text.remove_prefix(1);
    // Build metadata is cut off first because it may contain a dash: in "1.2.0+a-b" the "-b" must
    // not be taken for a pre-release.
    if (const auto plus = text.find('+'); plus != std::string_view::npos) {
        for (const auto part : split(text.substr(plus + 1), '.'))
            if (!is_identifier(part)) return std::nullopt;
        text = text.substr(0, plus);
    }
    SemanticVersion v;
    // Only the first dash separates, so "1.0.0-rc-1" has the single identifier "rc-1".
    if (const auto dash = text.find('-'); dash != std::string_view::npos) {
        for (const auto part : split(text.substr(dash + 1), '.')) {
            if (!is_identifier(part) || (is_digits(part) && !number_part(part))) return std::nullopt;
            v.prerelease.emplace_back(part);
        }
        text = text.substr(0, dash);
    }
    const auto core = split(text, '.');
    if (core.size() != 3) return std::nullopt;
    const auto major = number_part(core[0]), minor = number_part(core[1]), patch = number_part(core[2]);
    if (!major || !minor || !patch) return std::nullopt;
    v.major = *major, v.minor = *minor, v.patch = *patch;
    return v;
}

int compare_versions(const SemanticVersion& a, const SemanticVersion& b) {
    for (const auto [x, y] : {std::pair{a.major, b.major}, std::pair{a.minor, b.minor}, std::pair{a.patch, b.patch}})
        if (x != y) return x < y ? -1 : 1;
    // A pre-release precedes its release.
    if (a.prerelease.empty() || b.prerelease.empty()) return int(a.prerelease.empty()) - int(b.prerelease.empty());
    const std::size_t n = std::min(a.prerelease.size(), b.prerelease.size());
    for (std::size_t i = 0; i < n; ++i)
        if (const int c = compare_identifiers(a.prerelease[i], b.prerelease[i]); c != 0) return c < 0 ? -1 : 1;
    // When the shared identifiers tie, the shorter list comes first: "1.0.0-alpha" precedes
    // "1.0.0-alpha.1".
    if (a.prerelease.size() == b.prerelease.size()) return 0;
    return a.prerelease.size() < b.prerelease.size() ? -1 : 1;
}

std::string this_platform() {
    // Zeroed, so that machine is an empty text and not garbage if uname fills in nothing.
    struct utsname u {};
    ::uname(&u);
    return std::string("linux-") + u.machine;
}

Expected<Release, std::string> parse_release_manifest(const std::string& text, const std::string& platform) {
    try {
        const Json j = Json::parse(text);
        if (!j.is_object()) return fail(std::string("the manifest is not a JSON object"));
        Release r;
        r.version = text_member(j, "version");
        if (r.version.empty()) return fail(std::string("the manifest names no version"));
        r.notes = text_member(j, "notes");
        r.date = text_member(j, "pub_date");
        // Each level is checked before it is indexed, so a missing platform gets its own message.
        if (!j.contains("platforms") || !j["platforms"].is_object() || !j["platforms"].contains(platform))
            return fail("the manifest offers nothing for " + platform);
        const Json& entry = j["platforms"][platform];
        if (!entry.is_object()) return fail("the manifest's entry for " + platform + " is not an object");
        r.url = text_member(entry, "url");
        r.signature = text_member(entry, "signature");
        if (r.url.empty() || r.signature.empty())
            return fail("the manifest's entry for " + platform + " lacks its url or its signature");
        return r;
    } catch (const std::exception& e) {
        return fail(std::string("the manifest cannot be read: ") + e.what());
    }
}

}  // namespace brev::updater
