/*
 * Small interface commands; only the pending path touches shared state, answering null when none
 * waits.
 */
#pragma once
#include <string>

#include "commands/command_env.hpp"

namespace brev::commands {

CommandResult take_pending_open_path(CommandEnv& env);
CommandResult has_ocr_support(CommandEnv& env);
CommandResult diagnostic_log(CommandEnv& env, std::string level, std::string message);

}  // namespace brev::commands
