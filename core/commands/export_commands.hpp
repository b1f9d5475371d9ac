#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/command_env.hpp"

namespace brev::commands {

CommandResult export_pdf(CommandEnv& env, std::string source_path, std::string output_path,
                         std::vector<std::int32_t> page_indices, RawJson markups, std::optional<RawJson> legend,
                         bool include_area_labels);

}  // namespace brev::commands
