#pragma once
// Watching the files of open documents: a changed file is opened again and,
// when it opens, replaces the handle of its id (a document rewritten in place
// would otherwise render from stale offsets); then "pdf-file-changed" goes to
// every window.
#include <string>

#include "doc_state/app_state.hpp"
#include "runtime/app_handle.hpp"

namespace brev {

// Registers (or re-registers) the id's file; failures are logged, never fatal.
void watch_document_file(AppState& state, AppHandle& app, const std::string& id, const std::string& canonical);

// Drops every registration of the state's documents, waiting for a change
// being handled: none is reported after this returns.
void forget_document_watches(const AppState& state);

// What a change of the file does: reopen, replace, drop the id's images, emit.
void on_document_file_changed(AppState& state, AppHandle& app, const std::string& id, const std::string& canonical);

}  // namespace brev
