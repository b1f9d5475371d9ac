#pragma once
// The older single-file project: one JSON text carrying its PDFs as Base64 in
// the top-level member `embeddedPdfs`.
#include <string>

#include "common/expected.hpp"
#include "project_io/file_io.hpp"

namespace brev::project_io {

// Extracts the embedded PDFs to the temporary folder and answers the project
// as compact JSON text with each document's `url` naming its copy.
Expected<std::string, std::string> load_legacy_project(const std::string& path_text);

// Embeds every referenced PDF and writes the project as one line of JSON.
Status save_legacy_project(const std::string& path_text, const std::string& project_json);

}  // namespace brev::project_io
