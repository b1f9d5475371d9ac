/*
 * Finds lookalikes of a framed sample on one page; non-finite numbers and non-positive sizes fail
 * before any lookup.
 */
#pragma once
#include <cstdint>
#include <string>

#include "commands/command_env.hpp"

namespace brev::commands {

CommandResult detect_count_candidates(CommandEnv& env, std::string id, std::int32_t page_idx, float x, float y,
                                      float width, float height, float zoom, float min_score);

}  // namespace brev::commands
