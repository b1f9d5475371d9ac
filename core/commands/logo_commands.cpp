// Bodies arrive with their own module; until then each answers a clear failure.
#include "commands/logo_commands.hpp"

namespace brev::commands {

CommandResult import_company_logo(CommandEnv&, std::string) { return not_yet_available("import_company_logo"); }
CommandResult delete_company_logo(CommandEnv&) { return not_yet_available("delete_company_logo"); }

}  // namespace brev::commands
