#pragma once
// The interface's named commands: one table, one dispatcher.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_env.hpp"

namespace brev {

// One answer to one call: the result's compact JSON text, or the failure text.
struct CommandAnswer {
    bool ok = false;
    std::string text;
};

// Receives the answer exactly once, on the main thread for synchronous
// commands and on a worker thread for task commands.
using Resolver = std::function<void(CommandAnswer)>;

struct CommandCall {
    std::string name;
    Json args;
    Resolver resolve;
};

// Main: on the main thread, in arrival order. Task: on the interactive lane,
// for what the user waits for. Background: on the background lane, for long
// work nobody waits on at once (ingestion, scanned searches, prefetch).
enum class Runs { Main, Task, Background };

struct CommandEntry {
    std::string_view name;
    Runs runs;
    std::vector<std::string_view> keys;
    // Reads the arguments in table order and runs the body.
    std::function<CommandResult(CommandEnv&, const Json& args)> run;
};

const std::vector<CommandEntry>& command_table();
const CommandEntry* find_command(std::string_view name);

// "invalid args `KEY` for command `NAME`: CAUSE"
std::string argument_error(std::string_view command, std::string_view key, std::string_view cause);

// A field given twice refuses the call: "duplicate field `X`", as the
// argument error of the argument holding it. `args_at` is how many keys of
// the duplicate's path lead to the arguments object (1 for {cmd, args}).
std::string duplicate_field_error(std::string_view command, const DuplicateKey& duplicate, std::size_t args_at);

// Runs a recognised command (synchronous ones before returning, the others on
// their lane of the runtime) and answers through the call's resolver. Returns false,
// leaving the resolver unused, when the name is not in the table.
bool dispatch_command(CommandEnv& env, CommandCall call);

// The framework's text for a name that is not in the table.
std::string unknown_command_text(std::string_view name);

}  // namespace brev
