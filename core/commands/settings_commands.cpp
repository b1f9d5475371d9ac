/*
 * Answers reads and edits of single settings and of the whole set. Each command starts from a
 * fresh read_settings, and edits write the complete map back. A read may itself move a broken file
 * aside.
 */
#include "commands/settings_commands.hpp"

#include "commands/settings_store.hpp"

namespace brev::commands {

CommandResult get_setting(CommandEnv& env, std::string key) {
    auto settings = read_settings(env.app);
    if (!settings) return app_failure(settings.error());
    auto it = settings->find(key);
    // An absent key answers null, which keeps it apart from a stored empty string.
    if (it == settings->end()) return Json(nullptr);
    return Json(it->second);
}

CommandResult set_setting(CommandEnv& env, std::string key, std::string value) {
    auto settings = read_settings(env.app);
    if (!settings) return app_failure(settings.error());
    (*settings)[std::move(key)] = std::move(value);
    return answer(write_settings(env.app, *settings));
}

CommandResult delete_setting(CommandEnv& env, std::string key) {
    auto settings = read_settings(env.app);
    if (!settings) return app_failure(settings.error());
    // Erasing an absent key changes nothing, yet the file is still written.
    settings->erase(key);
    return answer(write_settings(env.app, *settings));
}

CommandResult get_all_settings(CommandEnv& env) {
    auto settings = read_settings(env.app);
    if (!settings) return app_failure(settings.error());
    Json out = Json::object();
    for (auto& [k, v] : *settings) out[k] = v;
    return out;
}

}  // namespace brev::commands
