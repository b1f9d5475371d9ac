// The four project-file commands: archives and bundles for the interface's
// saves and opens, and the older single-file form.
#include "commands/project_commands.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>

#include "common/files.hpp"
#include "mupdf_wrapper/mupdf_doc.hpp"

#include "project_io/extraction_folder.hpp"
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

// Null, or {"warnings": [...]} naming each document saved without its PDF.
CommandResult save_answer(pio::SaveAnswer s) {
    if (!s) return fail(std::move(s).error());
    if (s->empty()) return Json(nullptr);
    return Json{{"warnings", std::move(*s)}};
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

// Another project is being opened: the copies of earlier ones go, except
// those an open document still reads.
void release_unread_copies(AppState& state) {
    pio::release_extracted_copies([&state](const fs::path& copy) {
        struct stat at {};
        if (::stat(copy.c_str(), &at) != 0) return false;
        auto docs = state.documents.read();
        if (!docs) return true;  // nothing is known: keep everything
        for (const auto& [id, doc] : **docs) {
            struct stat open {};
            if (doc && doc->source_fd() >= 0 && ::fstat(doc->source_fd(), &open) == 0 && open.st_dev == at.st_dev &&
                open.st_ino == at.st_ino)
                return true;
        }
        return false;
    });
}

}  // namespace

CommandResult load_project_file(CommandEnv& env, std::string path) {
    release_unread_copies(env.state);
    return text_answer(pio::load_legacy_project(path));
}

CommandResult save_project_file(CommandEnv& env, std::string path, std::string data) {
    return save_answer(pio::save_legacy_project(path, data, save_options(env.state)));
}

CommandResult load_project_bundle(CommandEnv& env, std::string path) {
    BREV_TRY(validated, pio::validate_project_path(path));
    release_unread_copies(env.state);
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
    BREV_TRY(validated, pio::validate_project_path(path));
    BREV_TRY_VOID(refuse_special_file(*validated));
    std::error_code ec;
    if (fs::is_directory(fs::status(*validated, ec)) && !ec)
        return save_answer(pio::write_project_bundle(*validated, data, save_options(env.state)));
    return save_answer(pio::write_project_archive(*validated, data, save_options(env.state)));
}

}  // namespace brev::commands
