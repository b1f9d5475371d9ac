/*
 * Declares the commands that read, change and delete text settings, with failures reported through
 * the same CommandResult as answers.
 */
#pragma once
#include <string>

#include "commands/command_env.hpp"

namespace brev::commands {

CommandResult get_setting(CommandEnv& env, std::string key);
CommandResult set_setting(CommandEnv& env, std::string key, std::string value);
CommandResult delete_setting(CommandEnv& env, std::string key);
CommandResult get_all_settings(CommandEnv& env);

}  // namespace brev::commands
