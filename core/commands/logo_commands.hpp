/*
 * Commands that store a picked image as the company logo or remove it.
 */
#pragma once
#include <string>

#include "commands/command_env.hpp"

namespace brev::commands {

CommandResult import_company_logo(CommandEnv& env, std::string source_path);
CommandResult delete_company_logo(CommandEnv& env);

}  // namespace brev::commands
