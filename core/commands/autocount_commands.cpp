// Bodies arrive with their own module; until then each answers a clear failure.
#include "commands/autocount_commands.hpp"

namespace brev::commands {

CommandResult detect_count_candidates(CommandEnv&, std::string, std::int32_t, float, float, float, float, float, float) { return not_yet_available("detect_count_candidates"); }

}  // namespace brev::commands
