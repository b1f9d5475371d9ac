// Bodies arrive with their own module; until then each answers a clear failure.
#include "commands/estimate_commands.hpp"

namespace brev::commands {

CommandResult generate_typst_estimate(CommandEnv&, RawJson, std::string) { return not_yet_available("generate_typst_estimate"); }

}  // namespace brev::commands
