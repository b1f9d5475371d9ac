// The user's item templates: one text file, stored and returned unparsed.
#include "commands/template_commands.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <iostream>

#include "common/files.hpp"

namespace brev::commands {
namespace fs = std::filesystem;

namespace {
Expected<fs::path, std::string> templates_path(const AppHandle& app) {
    auto dir = app.app_data_dir();
    if (!dir) return fail(std::move(dir).error());
    return *dir / "templates.json";
}
}  // namespace

// The folder is created when missing, so templates saved on a fresh profile
// are kept rather than lost with the failed write.
CommandResult save_user_templates(CommandEnv& env, std::string templates_json) {
    auto path = templates_path(env.app);
    if (!path) return fail(std::move(path).error());
    std::error_code ec;
    fs::create_directories(path->parent_path(), ec);
    if (ec) return fail("Failed to write templates: " + ec.message());
    auto written = write_file_atomic(*path, templates_json);
    if (!written) return fail("Failed to write templates: " + written.error());
    std::cout << "[Templates] Saved " << templates_json.size() << " bytes to " << path->string() << std::endl;
    return Json(nullptr);
}

CommandResult load_user_templates(CommandEnv& env) {
    auto path = templates_path(env.app);
    if (!path) return fail(std::move(path).error());
    struct stat st {};
    if (::stat(path->c_str(), &st) != 0) return Json("[]");
    auto text = read_file(*path);
    if (!text) return fail("Failed to read templates: " + text.error());
    if (!is_valid_utf8(*text)) return fail(std::string("Failed to read templates: stream did not contain valid UTF-8"));
    std::cout << "[Templates] Loaded " << text->size() << " bytes from " << path->string() << std::endl;
    return Json(std::move(*text));
}

}  // namespace brev::commands
