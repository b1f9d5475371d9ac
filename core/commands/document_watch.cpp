#include "commands/document_watch.hpp"

#include <iostream>
#include <mutex>

#include "commands/page_images.hpp"
#include "mupdf_wrapper/mupdf_doc.hpp"
#include "runtime/file_watcher.hpp"

namespace brev {

namespace {

void forget_states_when_destroyed() {
    static std::once_flag once;
    std::call_once(
        once, [] { AppState::on_destroy([](const AppState* state) { FileWatcher::process().forget_scope(state); }); });
}

// Replaces the id's handle when it still names this file and the file opens;
// a file that does not open (a save in progress) keeps the old handle.
bool reopen_document(AppState& state, const std::string& id, const std::string& canonical) {
    auto fresh = MuPdfDoc::open(canonical);
    if (!fresh) return false;
    std::shared_ptr<MuPdfDoc> replacement = std::move(*fresh);
    std::shared_ptr<MuPdfDoc> old;
    {
        auto docs = state.documents.write();
        if (!docs) return false;
        auto it = (*docs)->find(id);
        if (it == (*docs)->end() || it->second->path() != canonical) return false;
        old = std::exchange(it->second, std::move(replacement));
    }
    drop_document_images(state, id);
    return true;
}

}  // namespace

void on_document_file_changed(AppState& state, AppHandle& app, const std::string& id, const std::string& canonical) {
    // A file renamed away counts as well (the watcher reports no deletions): the
    // handle it leaves stays open on what was read, since nothing opens there.
    std::cout << "[HotReload] PDF file changed, doc_id: " << id << std::endl;
    reopen_document(state, id, canonical);
    // Every window: a page viewer shows the document as well as the main window.
    app.emit("pdf-file-changed", Json(id));
}

void forget_document_watches(const AppState& state) { FileWatcher::process().forget_scope(&state); }

void watch_document_file(AppState& state, AppHandle& app, const std::string& id, const std::string& canonical) {
    forget_states_when_destroyed();
    auto watched = FileWatcher::process().watch(
        &state, id, canonical, [&state, &app, id, canonical] { on_document_file_changed(state, app, id, canonical); });
    if (!watched) std::cerr << "[HotReload] File watcher error: " << watched.error() << std::endl;
}

}  // namespace brev
