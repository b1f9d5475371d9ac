#include "main/dispatch.hpp"

#include <unordered_map>

namespace brev {

std::string argument_error(std::string_view command, std::string_view key, std::string_view cause) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(cause);
}

std::string unknown_command_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

const CommandSpec* find_command(std::string_view name) {
    static const auto index = [] {
        std::unordered_map<std::string_view, const CommandSpec*> m;
        for (const auto& spec : command_table()) m.emplace(spec.name, &spec);
        return m;
    }();
    auto it = index.find(name);
    return it == index.end() ? nullptr : it->second;
}

namespace {

// Every failure, an escaped exception included, becomes an answer: no command
// can take the process down.
CommandAnswer run_to_answer(const CommandSpec& spec, CommandEnv& env, const Json& args) {
    try {
        CommandResult result = spec.run(env, args);
        if (!result) return {false, std::move(result).error()};
        return {true, to_json_text(*result)};
    } catch (...) {
        return {false, "Internal error: command `" + std::string(spec.name) + "` failed: " + current_exception_text()};
    }
}

}  // namespace

bool dispatch_command(CommandEnv& env, CommandCall call) {
    const CommandSpec* spec = find_command(call.name);
    if (spec == nullptr) return false;
    if (spec->runs == Runs::Main) {
        call.resolve(run_to_answer(*spec, env, call.args));
        return true;
    }
    env.runtime.tasks().post([spec, &env, args = std::move(call.args), resolve = std::move(call.resolve)]() {
        CommandAnswer a = run_to_answer(*spec, env, args);
        try {
            resolve(std::move(a));
        } catch (...) {
            // The caller went away; there is nobody left to tell.
        }
    });
    return true;
}

}  // namespace brev
