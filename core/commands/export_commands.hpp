#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/command_env.hpp"
#include "markup_raster/markup_raster.hpp"
#include "markup_state/markup_readers.hpp"

namespace brev::commands {

// Page key ("docId:2", "2", "default", ...) -> the markups sent under it.
using ExportMarkupPages = std::vector<std::pair<std::string, std::vector<ExportMarkup>>>;

CommandResult export_pdf(CommandEnv& env, std::string source_path, std::string output_path,
                         std::vector<std::int32_t> page_indices, ExportMarkupPages markups,
                         std::optional<markup::export_form::LegendData> legend, bool include_area_labels);

// The markups whose `hidden` property is not the JSON value true, in order.
std::vector<const ExportMarkup*> visible_markups_for_export(const std::vector<ExportMarkup>& markups);

// A decimal signed 32-bit integer: optional sign, digits and nothing else.
std::optional<std::int32_t> parse_page_index(std::string_view text);

}  // namespace brev::commands
