#pragma once
#include <string>
#include <utility>
#include <vector>

#include "commands/command_env.hpp"
#include "markup_state/markup_readers.hpp"

namespace brev::commands {

// Page id -> the markups of that page, in the order sent.
using StoredMarkupPages = std::vector<std::pair<std::string, std::vector<markup::MarkupData>>>;

CommandResult markup_add(CommandEnv& env, markup::MarkupData markup);
CommandResult markup_update(CommandEnv& env, std::string page_id, std::string markup_id, markup::MarkupData markup);
CommandResult markup_delete(CommandEnv& env, std::string page_id, std::string markup_id);
CommandResult markup_clear(CommandEnv& env);
CommandResult markup_bulk_load(CommandEnv& env, StoredMarkupPages markups);
// The later parts of a bulk load sent in parts: adds to the pages, clears nothing.
CommandResult markup_bulk_append(CommandEnv& env, StoredMarkupPages markups);
CommandResult get_all_markups(CommandEnv& env, std::string page_id);
CommandResult get_visible_markups(CommandEnv& env, std::string page_id, double min_x, double min_y, double max_x,
                                  double max_y);
CommandResult get_markup_candidates(CommandEnv& env, std::string page_id, double x, double y, double radius);

}  // namespace brev::commands
