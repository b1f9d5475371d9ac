#pragma once
// JSON as the core writes it: compact, members in declared order, floats in
// their shortest round-trip form, non-finite numbers as null, invalid UTF-8
// replaced by U+FFFD.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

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

// Compact JSON text of a value.
std::string to_json_text(const Json& value);
// "integer `5`", "string \"x\"", "sequence", ...: the found value, for complaints.
std::string describe_json_value(const Json& v);
// JSON string literal of a text (invalid UTF-8 replaced).
std::string json_quote(std::string_view text);
// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string valid_utf8(std::string_view text);
bool is_valid_utf8(std::string_view text);

}  // namespace brev
