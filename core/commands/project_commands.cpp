// The four project-file commands: archives and bundles for the interface's
// saves and opens, and the older single-file form.
#include "commands/project_commands.hpp"

#include <fcntl.h>

#include <filesystem>

#include "common/files.hpp"
#include "mupdf_wrapper/mupdf_doc.hpp"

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

// A save may need the bytes of a document whose file was deleted: the open
// document still holds them.
pio::SaveOptions save_options(AppState& state) {
    pio::SaveOptions options;
    options.open_document_source = [&state](const std::string& id) -> std::optional<pio::UniqueFd> {
        auto docs = state.documents.read();
        if (!docs) return std::nullopt;
        auto it = (*docs)->find(id);
        if (it == (*docs)->end() || !it->second || it->second->source_fd() < 0) return std::nullopt;
        pio::UniqueFd fd(::fcntl(it->second->source_fd(), F_DUPFD_CLOEXEC, 0));
        if (fd.get() < 0) return std::nullopt;
        return fd;
    };
    return options;
}

}  // namespace

CommandResult load_project_file(CommandEnv&, std::string path) { return text_answer(pio::load_legacy_project(path)); }

CommandResult save_project_file(CommandEnv& env, std::string path, std::string data) {
    return null_answer(pio::save_legacy_project(path, data, save_options(env.state)));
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

CommandResult save_project_bundle(CommandEnv& env, std::string path, std::string data) {
    auto validated = pio::validate_project_path(path);
    if (!validated) return fail(std::move(validated).error());
    if (auto special = refuse_special_file(*validated); !special) return fail(special.error());
    std::error_code ec;
    if (fs::is_directory(fs::status(*validated, ec)) && !ec)
        return null_answer(pio::write_project_bundle(*validated, data, save_options(env.state)));
    return null_answer(pio::write_project_archive(*validated, data, save_options(env.state)));
}

}  // namespace brev::commands
