// Opening documents and reading their page bounds.
#include "commands/document_commands.hpp"

#include <filesystem>
#include <iostream>
#include <utility>

#include "commands/document_watch.hpp"
#include "commands/page_images.hpp"
#include "mupdf_wrapper/mupdf_doc.hpp"

namespace brev::commands {

namespace fs = std::filesystem;

namespace {

AppResult<std::shared_ptr<MuPdfDoc>> open_document(const std::string& canonical, const fs::file_status& status) {
    // Anything but a file or a folder (a FIFO, a device) could block a worker
    // inside MuPDF; it fails as a file that does not open.
    if (!fs::is_regular_file(status) && !fs::is_directory(status))
        return fail(AppError::pdf_operation("Failed to open document (error code: 2)"));
    BREV_TRY(doc, MuPdfDoc::open(canonical));
    return std::shared_ptr<MuPdfDoc>(std::move(*doc));
}

}  // namespace

AppResult<std::shared_ptr<MuPdfDoc>> document_of(CommandEnv& env, const std::string& id) {
    auto found = env.state.find_document(id);
    if (found) return std::move(*found);
    if (found.error() == LookupFailure::Poisoned) return fail(AppError::state_lock());
    return fail(AppError::document_not_found(id));
}

CommandResult open_file(CommandEnv& env, std::string id, std::string path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status)) return app_failure(AppError::file_not_found(path));
    const fs::path canonical_path = fs::canonical(path, ec);
    if (ec) return app_failure(AppError::invalid_path(ec.message()));
    const std::string canonical = canonical_path.string();

    auto opened = open_document(canonical, status);
    if (!opened) {
        const std::string text = opened.error().display();
        std::cout << "COMMAND: MuPdfDoc::open FAILED: " << text << std::endl;
        return app_failure(AppError::pdf_operation(text));
    }
    std::shared_ptr<MuPdfDoc> handle = std::move(*opened);
    const std::int32_t page_count = handle->page_count();

    std::shared_ptr<MuPdfDoc> replaced;
    {
        auto docs = env.state.documents.write();
        if (!docs) return app_failure(AppError::state_lock());
        auto [it, inserted] = (*docs)->try_emplace(id, nullptr);
        replaced = std::exchange(it->second, std::move(handle));
    }
    // The old handle closes once the last command using it lets it go, never
    // under the documents lock.
    if (replaced) drop_document_images(env.state, id);
    replaced.reset();
    watch_document_file(env.state, env.app, id, canonical);
    return Json(page_count);
}

CommandResult get_page_dimensions(CommandEnv& env, std::string id, std::int32_t page_idx) {
    auto doc = document_of(env, id);
    if (!doc) return app_failure(doc.error());
    auto bounds = (*doc)->page_bounds(page_idx);
    if (!bounds) return app_failure(AppError::pdf_operation(bounds.error().display()));
    return Json::array({json_f32(bounds->x0), json_f32(bounds->y0), json_f32(bounds->x1), json_f32(bounds->y1)});
}

}  // namespace brev::commands
