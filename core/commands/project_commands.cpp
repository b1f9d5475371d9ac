// Bodies arrive with their own module; until then each answers a clear failure.
#include "commands/project_commands.hpp"

namespace brev::commands {

CommandResult load_project_file(CommandEnv&, std::string) { return not_yet_available("load_project_file"); }
CommandResult save_project_file(CommandEnv&, std::string, std::string) { return not_yet_available("save_project_file"); }
CommandResult load_project_bundle(CommandEnv&, std::string) { return not_yet_available("load_project_bundle"); }
CommandResult save_project_bundle(CommandEnv&, std::string, std::string) { return not_yet_available("save_project_bundle"); }

}  // namespace brev::commands
