#pragma once
// The named inputs that the report template reads: the estimate as plain
// dictionaries, lists, texts and numbers, plus the report's label texts.
#include <optional>
#include <string>
#include <vector>

#include "common/json_text.hpp"
#include "estimate_engine/estimate_request.hpp"

namespace brev::estimate {

// The name under which an engine holds the company logo.
inline constexpr const char* kLogoFileName = "company-logo.png";

// Keys in order: company, job, items, totals, labels. `logo_file` is the
// engine's name of the logo when one was resolved.
Json estimate_inputs(const EstimateData& estimate, const std::optional<std::string>& logo_file);

Json estimate_items_to_dicts(const std::vector<EstimateItem>& items);

void inputs_dict_insert(Json& dict, const std::string& key, Json value);

}  // namespace brev::estimate
