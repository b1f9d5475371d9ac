/*
 * Declares the commands that load and save projects: loads take a path, saves also the project's
 * data as text.
 */
#pragma once
#include <string>

#include "commands/command_env.hpp"

namespace brev::commands {

CommandResult load_project_file(CommandEnv& env, std::string path);
CommandResult save_project_file(CommandEnv& env, std::string path, std::string data);
CommandResult load_project_bundle(CommandEnv& env, std::string path);
CommandResult save_project_bundle(CommandEnv& env, std::string path, std::string data);

}  // namespace brev::commands
