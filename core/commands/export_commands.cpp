// Bodies arrive with their own module; until then each answers a clear failure.
#include "commands/export_commands.hpp"

namespace brev::commands {

CommandResult export_pdf(CommandEnv&, std::string, std::string, std::vector<std::int32_t>, RawJson, std::optional<RawJson>, bool) { return not_yet_available("export_pdf"); }

}  // namespace brev::commands
