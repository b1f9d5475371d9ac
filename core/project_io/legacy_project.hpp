#pragma once
// The older single-file project: one JSON text carrying its PDFs as Base64 in
// the top-level member `embeddedPdfs`.
#include <string>

#include "common/expected.hpp"
#include "project_io/file_io.hpp"
#include "project_io/save_session.hpp"

namespace brev::project_io {

// Extracts the embedded PDFs to the temporary folder and answers the project
// as compact JSON text with each document's `url` naming its copy.
Expected<std::string, std::string> load_legacy_project(const std::string& path_text);

// Embeds every referenced PDF and writes the project as one line of JSON. A
// document whose file is gone keeps the bytes the replaced file holds for it,
// or takes those of the open document; with neither it is saved without its
// PDF, marked missing, and named in the answer.
SaveAnswer save_legacy_project(const std::string& path_text, const std::string& project_json,
                               const SaveOptions& options = {});

}  // namespace brev::project_io
