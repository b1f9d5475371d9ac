#pragma once
// The ".bvx" project archive: a ZIP of stored entries holding "project.json"
// and one "pdfs/<sanitised id>.pdf" per document.
#include <cstdint>
#include <filesystem>
#include <string>

#include "common/expected.hpp"
#include "project_io/file_io.hpp"
#include "project_io/save_session.hpp"

namespace brev::project_io {

// What the PDFs of one archive may take once extracted: far above real plan
// sets, so that a crafted archive cannot fill the disk.
inline constexpr std::uint64_t kMaxExtractedBytes = 8ull << 30;

// Writes the archive beside the target and replaces it strictly. A document
// whose file is gone takes its bytes from the archive being replaced or from
// the open document; with neither, it is saved without its PDF, marked
// missing, and named in the answer.
SaveAnswer write_project_archive(const std::filesystem::path& target, const std::string& project_json,
                                 const SaveOptions& options = {});

struct ArchiveReadError {
    std::string text;
    bool not_an_archive = false;  // the file is no ZIP at all (an older project form)
};

struct ArchiveReadOptions {
    std::uint64_t max_extracted_bytes = kMaxExtractedBytes;
};

// Extracts every stored PDF to this program's extraction folder and answers
// the project as compact JSON text pointing at the copies. A document that
// names a PDF the archive does not hold is marked missing.
Expected<std::string, ArchiveReadError> read_project_archive(const std::filesystem::path& path,
                                                             const ArchiveReadOptions& options = {});

// "pdfs/<sanitised id>.pdf"
std::string pdf_entry_name(const std::string& id);

}  // namespace brev::project_io
