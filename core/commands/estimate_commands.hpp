#pragma once
#include <string>

#include "commands/command_env.hpp"

namespace brev::commands {

CommandResult generate_typst_estimate(CommandEnv& env, RawJson data, std::string save_path);

}  // namespace brev::commands
