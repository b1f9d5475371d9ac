#pragma once
#include <string>

#include "commands/command_env.hpp"

namespace brev::commands {

CommandResult save_user_templates(CommandEnv& env, std::string templates_json);
CommandResult load_user_templates(CommandEnv& env);

}  // namespace brev::commands
