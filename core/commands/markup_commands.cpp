// Bodies arrive with their own module; until then each answers a clear failure.
#include "commands/markup_commands.hpp"

namespace brev::commands {

CommandResult markup_add(CommandEnv&, RawJson) { return not_yet_available("markup_add"); }
CommandResult markup_update(CommandEnv&, std::string, std::string, RawJson) { return not_yet_available("markup_update"); }
CommandResult markup_delete(CommandEnv&, std::string, std::string) { return not_yet_available("markup_delete"); }
CommandResult markup_clear(CommandEnv&) { return not_yet_available("markup_clear"); }
CommandResult markup_bulk_load(CommandEnv&, RawJson) { return not_yet_available("markup_bulk_load"); }
CommandResult get_all_markups(CommandEnv&, std::string) { return not_yet_available("get_all_markups"); }
CommandResult get_visible_markups(CommandEnv&, std::string, double, double, double, double) { return not_yet_available("get_visible_markups"); }
CommandResult get_markup_candidates(CommandEnv&, std::string, double, double, double) { return not_yet_available("get_markup_candidates"); }

}  // namespace brev::commands
