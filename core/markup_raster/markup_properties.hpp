#pragma once
// Readers for the loosely typed `properties` of exported markups: a member
// that is missing or of another type reads as absent.
#include <optional>

#include "common/json_text.hpp"
#include "markup_state/markup_records.hpp"

namespace brev {

// The member `key` of an object; null when `props` is no object or lacks it.
const Json* property(const Json& props, const char* key);

// The member `key` when it is a number.
std::optional<double> number_property(const Json& props, const char* key);

bool finite(const markup::export_form::Point& p);

}  // namespace brev
