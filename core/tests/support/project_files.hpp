#pragma once
// Fixtures for the project-file tests: tiny PDFs, project JSON and a raw
// reader of the archives the core writes.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/json_text.hpp"

namespace brev::testing {

// A few bytes that open like a PDF; `tag` makes each one distinct, and the
// bytes include NUL and high bytes so a text-mode copy would show.
std::string tiny_pdf_bytes(const std::string& tag);
void write_bytes(const std::filesystem::path& path, const std::string& bytes);
std::string read_bytes(const std::filesystem::path& path);

// {"version":1,"project":{"id":"p1","name":"Job","pdfs":[...],"markups":{}}}
Json project_document(const Json& pdfs);
// {"id": id, "name": id, "url": url, "path": url}
Json pdf_element(const std::string& id, const std::string& url);

// One entry as the archive's central directory describes it, with the bytes
// that libzip reads back.
struct ArchiveEntry {
    std::string name;
    std::uint16_t made_by = 0;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint16_t dos_time = 0;
    std::uint16_t dos_date = 0;
    std::uint32_t external_attributes = 0;
    std::uint16_t extra_length = 0;
    std::string bytes;
};
std::vector<ArchiveEntry> read_archive_entries(const std::filesystem::path& archive);

// Writes a ZIP holding the given entries (deflated), for archives the core
// did not write.
void write_foreign_zip(const std::filesystem::path& archive,
                       const std::vector<std::pair<std::string, std::string>>& entries);

// Lines of `captured` that begin with `prefix`.
std::vector<std::string> lines_starting(const std::string& captured, const std::string& prefix);

}  // namespace brev::testing
