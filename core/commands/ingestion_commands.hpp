#pragma once
#include <cstdint>
#include <string>

#include "commands/command_env.hpp"

namespace brev::commands {

CommandResult ingest_file(CommandEnv& env, std::string id, std::string path);
// Stops the ingestion of `id` between pages, when one runs; answers null.
CommandResult cancel_ingest(CommandEnv& env, std::string id);
CommandResult search_index(CommandEnv& env, std::string doc_id, std::uint32_t page_idx, std::string query);

}  // namespace brev::commands
