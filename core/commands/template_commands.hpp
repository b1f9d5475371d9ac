#pragma once
#include <string>

#include "commands/command_env.hpp"

namespace brev::commands {

CommandResult save_user_templates(CommandEnv& env, std::string templates_json);
CommandResult load_user_templates(CommandEnv& env);
// The remote catalogue's active templates, as the text it answers; null when
// no catalogue address is set.
CommandResult query_template_catalogue(CommandEnv& env);

}  // namespace brev::commands
