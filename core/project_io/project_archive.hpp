#pragma once
// The ".bvx" project archive: a ZIP of stored entries holding "project.json"
// and one "pdfs/<sanitised id>.pdf" per document.
#include <cstdint>
#include <filesystem>
#include <string>

#include "common/expected.hpp"
#include "project_io/file_replacement.hpp"

namespace brev::project_io {

// project.json is read only up to this size so a crafted archive cannot
// exhaust memory.
inline constexpr std::uint64_t kMaxProjectJsonBytes = 256ull << 20;

struct ArchiveWriteOptions {
    RenameStep final_rename = &rename_path;
};

// Writes the archive beside the target and replaces it strictly.
Status write_project_archive(const std::filesystem::path& target, const std::string& project_json,
                             const ArchiveWriteOptions& options = {});

struct ArchiveReadError {
    std::string text;
    bool not_an_archive = false;  // the file is no ZIP at all (an older project form)
};

// Extracts every stored PDF to the temporary folder and answers the project
// as compact JSON text pointing at the copies.
Expected<std::string, ArchiveReadError> read_project_archive(const std::filesystem::path& path);

// "pdfs/<sanitised id>.pdf"
std::string pdf_entry_name(const std::string& id);

}  // namespace brev::project_io
