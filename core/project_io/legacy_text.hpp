#pragma once
// The text of a single-file project split into its JSON, which is small, and
// the Base64 values of its top-level `embeddedPdfs`, which are most of its
// bytes: the JSON parser reads the former and the Base64 decoder the latter
// straight from the file's text, never a character at a time into a copy.
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace brev::project_io {

struct LegacyText {
    // The text with each split value emptied ("").
    std::string json;
    // Each emptied value by its id (the last value of an id given twice),
    // viewing the original text between its quotes: escapes and all, for
    // the rare value that is not plain Base64 (see legacy_value).
    std::map<std::string, std::string_view> embedded;
};

// Splits out every string value of `embeddedPdfs`; other values stay in `json`.
// Nothing when the text is not an object laid out as JSON: the caller parses
// it whole, and the parser names the fault.
std::optional<LegacyText> split_legacy_text(std::string_view text);

// A split value as the parser reads it: the raw text when it needs no
// unescaping, else its unescaped text; nothing when the parser would refuse
// it (then the whole text is no JSON).
std::optional<std::string_view> legacy_value(std::string_view raw, std::string& unescaped);

}  // namespace brev::project_io
