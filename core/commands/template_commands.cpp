// The user's item templates: one text file, stored and returned unparsed.
#include "commands/template_commands.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <iostream>

#include "commands/settings_store.hpp"
#include "common/files.hpp"
#include "runtime/https_fetch.hpp"

namespace brev::commands {
namespace fs = std::filesystem;

namespace {
// The setting that holds the catalogue's address, and the query it answers.
constexpr const char* kCatalogueSetting = "templateCatalogueUrl";
constexpr const char* kCatalogueQuery = "templates.getActiveTemplates";
// A catalogue answer is a list of template records: far below this, and
// sent well within the deadline.
constexpr std::uint64_t kMaxCatalogueBytes = 8u << 20;
constexpr std::chrono::seconds kCatalogueDeadline{30};

Expected<fs::path, std::string> templates_path(const AppHandle& app) {
    BREV_TRY(dir, app.app_data_dir());
    return *dir / "templates.json";
}
}  // namespace

// The folder is created when missing, so templates saved on a fresh profile
// are kept rather than lost with the failed write.
CommandResult save_user_templates(CommandEnv& env, std::string templates_json) {
    BREV_TRY(path, templates_path(env.app));
    std::error_code ec;
    fs::create_directories(path->parent_path(), ec);
    if (ec) return fail("Failed to write templates: " + ec.message());
    auto written = write_file_atomic_through_links(*path, templates_json);
    if (!written) return fail("Failed to write templates: " + written.error());
    std::cout << "[Templates] Saved " << templates_json.size() << " bytes to " << path->string() << std::endl;
    return Json(nullptr);
}

CommandResult load_user_templates(CommandEnv& env) {
    BREV_TRY(path, templates_path(env.app));
    struct stat st {};
    if (::stat(path->c_str(), &st) != 0) return Json("[]");
    auto text = read_file(*path);
    if (!text) return fail("Failed to read templates: " + text.error());
    if (!is_valid_utf8(*text)) return fail(std::string("Failed to read templates: stream did not contain valid UTF-8"));
    std::cout << "[Templates] Loaded " << text->size() << " bytes from " << path->string() << std::endl;
    return Json(std::move(*text));
}

namespace {
https::FetchSink bounded_text(std::string& body) {
    const std::string too_large =
        "the catalogue's answer is larger than " + std::to_string(kMaxCatalogueBytes) + " bytes";
    return https::FetchSink{
        [too_large](std::optional<std::uint64_t> length) -> https::Step {
            if (length && *length > kMaxCatalogueBytes) return fail(too_large);
            return {};
        },
        [&body, too_large](const char* data, std::size_t size) -> https::Step {
            if (body.size() + size > kMaxCatalogueBytes) return fail(too_large);
            body.append(data, size);
            return {};
        },
        nullptr,
    };
}
}  // namespace

// Asked by the core, not the page: the page may reach only the program.
CommandResult query_template_catalogue(CommandEnv& env) {
    auto settings = read_settings(env.app);
    if (!settings) return app_failure(settings.error());
    auto it = settings->find(kCatalogueSetting);
    if (it == settings->end() || it->second.empty()) return Json(nullptr);
    if (auto https_only = https::check_https_address(it->second); !https_only)
        return fail("Template catalogue: " + https_only.error());
    auto address = https::with_query(it->second, "query", kCatalogueQuery);
    if (!address) return fail("Template catalogue: " + address.error());
    std::string body;
    auto sink = bounded_text(body);
    https::FetchOptions options;
    options.deadline = kCatalogueDeadline;
    if (auto fetched = https::fetch_https(*address, options, sink); !fetched)
        return fail("Template catalogue: " + fetched.error());
    return Json(std::move(body));
}

}  // namespace brev::commands
