#pragma once
// Readers for the loosely typed `properties` of exported markups: a member
// that is missing or of another type reads as absent.
#include <optional>
#include <string_view>

#include "common/json_text.hpp"
#include "markup_state/markup_records.hpp"

namespace brev {

// The member `key` of an object; null when `props` is no object or lacks it.
const Json* property(const Json& props, const char* key);

// The member `key` when it is a number.
std::optional<double> number_property(const Json& props, const char* key);

// Markup points farther out than this from a page's corner lie beyond every
// page and beyond what the painter's fixed-point coordinates can hold.
inline constexpr double kMaxMarkupCoordinate = 4e6;

// A point that can be drawn: finite and within kMaxMarkupCoordinate. Other
// points are stray values; they are skipped and their markup is kept.
bool drawable(const markup::export_form::Point& p);

// The part of a text drawn at `size` points that can appear within `room`
// points: no glyph that advances is narrower than a tenth of its size, so
// the code points beyond room / (size / 10) lie past the page and are never
// laid out. Cut between whole UTF-8 sequences.
std::string_view visible_text(std::string_view text, float size, float room);

}  // namespace brev
