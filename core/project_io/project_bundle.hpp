#pragma once
// The directory bundle: a folder holding "project.json" and a copy of every
// PDF under "pdfs/".
#include <filesystem>
#include <string>

#include "common/expected.hpp"
#include "project_io/file_replacement.hpp"

namespace brev::project_io {

// The folder joined with the sanitised id and ".pdf".
std::filesystem::path bundle_pdf_file_name(const std::filesystem::path& folder, const std::string& id);

struct BundleWriteOptions {
    RenameStep final_rename = &rename_path;
};

Status write_project_bundle(const std::filesystem::path& folder, const std::string& project_json,
                            const BundleWriteOptions& options = {});

// The project as compact JSON text, each document pointing at its copy.
Expected<std::string, std::string> read_project_bundle(const std::filesystem::path& folder);

}  // namespace brev::project_io
