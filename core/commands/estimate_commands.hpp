/*
 * Declares the command that compiles estimate data into a PDF and saves it to an absolute path.
 */
#pragma once
#include <string>

#include "commands/command_env.hpp"
#include "estimate_engine/estimate_request_reader.hpp"

namespace brev::commands {

using estimate::EstimateData;

CommandResult generate_typst_estimate(CommandEnv& env, EstimateData data, std::string save_path);

}  // namespace brev::commands
