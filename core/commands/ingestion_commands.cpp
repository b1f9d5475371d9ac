// Bodies arrive with their own module; until then each answers a clear failure.
#include "commands/ingestion_commands.hpp"

namespace brev::commands {

CommandResult ingest_file(CommandEnv&, std::string, std::string) { return not_yet_available("ingest_file"); }
CommandResult search_index(CommandEnv&, std::string, std::uint32_t, std::string) { return not_yet_available("search_index"); }

}  // namespace brev::commands
