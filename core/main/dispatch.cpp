/*
 * Turns a named call into one answer. The name is looked up in an index over the command table,
 * and the environment is copied with a fresh arrival number. The entry then runs at once on the
 * calling thread or as a job on one of two lanes. Both ways share one function that turns results,
 * failures and exceptions into the answer handed to the resolver.
 */
#include "main/dispatch.hpp"

#include <atomic>
#include <unordered_map>

namespace brev {

std::string argument_error(std::string_view command, std::string_view key, std::string_view cause) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(cause);
}

std::string duplicate_field_error(std::string_view command, const DuplicateKey& duplicate, std::size_t args_at) {
    const std::string cause = "duplicate field `" + duplicate.key + "`";
    if (duplicate.path.size() < args_at) return cause;
    // With args_at 1, a repeated id directly inside args has the path [args], so the key itself
    // names the argument; a repeat deeper, at [args, markup], names markup. A repeated cmd has an
    // empty path and got the bare cause above.
    const std::string& argument = duplicate.path.size() == args_at ? duplicate.key : duplicate.path[args_at];
    return argument_error(command, argument, cause);
}

std::string unknown_command_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

const CommandEntry* find_command(std::string_view name) {
    static const auto index = [] {
        std::unordered_map<std::string_view, const CommandEntry*> m;
        for (const auto& entry : command_table()) m.emplace(entry.name, &entry);
        return m;
    }();
    auto it = index.find(name);
    return it == index.end() ? nullptr : it->second;
}

namespace {

// Every failure, an escaped exception included, becomes an answer: no command
// can take the process down.
CommandAnswer run_to_answer(const CommandEntry& entry, CommandEnv& env, const Json& args) {
    try {
        CommandResult result = entry.run(env, args);
        if (!result) return {false, std::move(result).error()};
        return {true, to_json_text(*result)};
    } catch (...) {
        return {false, "Internal error: command `" + std::string(entry.name) + "` failed: " + current_exception_text()};
    }
}

}  // namespace

bool dispatch_command(CommandEnv& env, CommandCall call) {
    static std::atomic<std::uint64_t> arrivals{1};
    const CommandEntry* entry = find_command(call.name);
    if (entry == nullptr) return false;
    // Numbered before posting, so the numbers follow the order of dispatch even when jobs on the
    // two lanes finish in another order.
    CommandEnv stamped{env.state, env.app, env.runtime, arrivals.fetch_add(1)};
    if (entry->runs == Runs::Main) {
        call.resolve(run_to_answer(*entry, stamped, call.args));
        return true;
    }
    const Lane lane = entry->runs == Runs::Background ? Lane::Background : Lane::Interactive;
    env.runtime.lane(lane).post(
        [entry, stamped, args = std::move(call.args), resolve = std::move(call.resolve)]() mutable {
            CommandAnswer a = run_to_answer(*entry, stamped, args);
            try {
                resolve(std::move(a));
            } catch (...) {
                // The caller went away; there is nobody left to tell.
            }
        });
    return true;
}

}  // namespace brev
