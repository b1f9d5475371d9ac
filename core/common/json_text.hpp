#pragma once
// JSON as the core writes it: compact, members in declared order, floats in
// their shortest round-trip form, non-finite numbers as null, invalid UTF-8
// replaced by U+FFFD.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "expected.hpp"

namespace brev {

using Json = nlohmann::ordered_json;

// Shortest text that reads back as the same 64-bit float; ".0" on whole
// values; "null" when not finite.
std::string format_f64(double v);
// Same for a 32-bit float (shortest text that reads back as the same float).
std::string format_f32(float v);
// Fixed number of decimals, as printf("%.*f") in the C locale.
std::string format_fixed(double v, int decimals);

// A 32-bit float stored in a Json value so that it is written with the
// float's own shortest digits rather than those of its widened double.
Json json_f32(float v);

// How deep arrays and objects may nest in any JSON the core reads or writes:
// far above any real project, far below what the recursive readers and
// writers can take on a thread's stack.
inline constexpr std::size_t kMaxJsonDepth = 512;

// True when arrays and objects in the text nest deeper than `limit` (a scan
// that ignores brackets inside strings; the text need not be valid JSON).
bool json_text_nested_deeper_than(std::string_view text, std::size_t limit);
// The same for a value; never descends further than `limit` + 1 levels.
bool json_nested_deeper_than(const Json& value, std::size_t limit);
// "<source> is nested deeper than 512 levels": the refusal of such input.
std::string json_depth_refusal(std::string_view source);
// A key given twice in one object: the keys of the objects that lead to it
// (an array's element is "[]"), and the key. The value kept is the last.
struct DuplicateKey {
    std::vector<std::string> path;
    std::string key;
};

// Parses text, refusing input nested deeper than kMaxJsonDepth; `source`
// names the text in the refusal. Fails with the parser's cause. Given
// `duplicate`, notes there the first key given twice in one object.
Expected<Json, std::string> parse_json_text(std::string_view text, std::string_view source,
                                            std::optional<DuplicateKey>* duplicate = nullptr);

// Compact JSON text of a value. Throws std::length_error for a value nested
// deeper than kMaxJsonDepth.
std::string to_json_text(const Json& value);
// "integer `5`", "string \"x\"", "sequence", ...: the found value, for complaints.
std::string describe_json_value(const Json& v);
// JSON string literal of a text (invalid UTF-8 replaced).
std::string json_quote(std::string_view text);
// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string valid_utf8(std::string_view text);
bool is_valid_utf8(std::string_view text);
// How many bytes from `from` a JSON string holds as they are, needing no
// escape and no UTF-8 check: printable ASCII other than '"' and '\'.
std::size_t plain_json_run(std::string_view text, std::size_t from);

}  // namespace brev
