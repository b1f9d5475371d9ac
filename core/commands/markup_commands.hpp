#pragma once
#include <string>

#include "commands/command_env.hpp"

namespace brev::commands {

CommandResult markup_add(CommandEnv& env, RawJson markup);
CommandResult markup_update(CommandEnv& env, std::string page_id, std::string markup_id, RawJson markup);
CommandResult markup_delete(CommandEnv& env, std::string page_id, std::string markup_id);
CommandResult markup_clear(CommandEnv& env);
CommandResult markup_bulk_load(CommandEnv& env, RawJson markups);
CommandResult get_all_markups(CommandEnv& env, std::string page_id);
CommandResult get_visible_markups(CommandEnv& env, std::string page_id, double min_x, double min_y, double max_x,
                                  double max_y);
CommandResult get_markup_candidates(CommandEnv& env, std::string page_id, double x, double y, double radius);

}  // namespace brev::commands
