// The four project-file commands: archives and bundles for the interface's
// saves and opens, and the older single-file form.
#include "commands/project_commands.hpp"

#include <filesystem>

#include "project_io/legacy_project.hpp"
#include "project_io/project_archive.hpp"
#include "project_io/project_bundle.hpp"
#include "project_io/project_paths.hpp"

namespace brev::commands {
namespace fs = std::filesystem;
namespace pio = brev::project_io;

namespace {

CommandResult text_answer(Expected<std::string, std::string> r) {
    if (!r) return fail(std::move(r).error());
    return Json(std::move(*r));
}

CommandResult null_answer(const pio::Status& s) {
    if (!s) return fail(s.error());
    return Json(nullptr);
}

}  // namespace

CommandResult load_project_file(CommandEnv&, std::string path) { return text_answer(pio::load_legacy_project(path)); }

CommandResult save_project_file(CommandEnv&, std::string path, std::string data) {
    return null_answer(pio::save_legacy_project(path, data));
}

CommandResult load_project_bundle(CommandEnv&, std::string path) {
    auto validated = pio::validate_project_path(path);
    if (!validated) return fail(std::move(validated).error());
    std::error_code ec;
    if (fs::is_regular_file(fs::status(*validated, ec)) && !ec) {
        auto archive = pio::read_project_archive(*validated);
        if (archive) return Json(std::move(*archive));
        // Only a file that is no ZIP at all may be the older single-file form;
        // a broken archive answers its own error.
        if (!archive.error().not_an_archive) return fail(std::move(archive.error().text));
        pio::log_line("Not a .bvx archive or archive load failed (" + archive.error().text + "); trying legacy JSON.");
        return text_answer(pio::load_legacy_project(path));
    }
    return text_answer(pio::read_project_bundle(*validated));
}

CommandResult save_project_bundle(CommandEnv&, std::string path, std::string data) {
    auto validated = pio::validate_project_path(path);
    if (!validated) return fail(std::move(validated).error());
    std::error_code ec;
    if (fs::is_directory(fs::status(*validated, ec)) && !ec)
        return null_answer(pio::write_project_bundle(*validated, data));
    return null_answer(pio::write_project_archive(*validated, data));
}

}  // namespace brev::commands
