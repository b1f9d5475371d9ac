#pragma once
// The directory bundle: a folder holding "project.json" and a copy of every
// PDF under "pdfs/".
#include <filesystem>
#include <string>

#include "common/expected.hpp"
#include "project_io/save_session.hpp"

namespace brev::project_io {

// The folder joined with the sanitised id and ".pdf".
std::filesystem::path bundle_pdf_file_name(const std::filesystem::path& folder, const std::string& id);

// Every document's PDF is copied (or kept, for one whose file is gone) before
// project.json is replaced; a PDF that cannot be copied fails the save, and a
// document without bytes at hand is saved without its PDF, marked missing and
// named in the answer.
SaveAnswer write_project_bundle(const std::filesystem::path& folder, const std::string& project_json,
                                const SaveOptions& options = {});

// The project as compact JSON text, each document pointing at its copy; a
// document without a copy in the bundle is marked missing.
Expected<std::string, std::string> read_project_bundle(const std::filesystem::path& folder);

}  // namespace brev::project_io
