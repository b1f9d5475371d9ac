#pragma once
// The parts of the project JSON that the core reads and rewrites: the
// document list `project.pdfs` (id, url, path, originalPath) and the older
// top-level `embeddedPdfs`. Every other member passes through in its order.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.hpp"
#include "common/json_text.hpp"

namespace brev::project_io {

// ASCII letters, digits and "-" stay; every other character becomes "_".
std::string sanitize_id_chars(std::string_view id);
// As above, "pdf" for an empty result: the file name of a document's copy.
std::string sanitize_pdf_id(std::string_view id);

struct PdfSource {
    std::string id;
    std::string source;
};

struct PreparedProject {
    Json value;
    std::vector<PdfSource> sources;  // in the order of project.pdfs
};

// Parses the project and finds each document's PDF on the local disk.
Expected<PreparedProject, std::string> prepare_project_json(const std::string& text);

// `project.pdfs` when it is a list, else nullptr.
Json* project_pdfs(Json& value);

// Removes a top-level member the way the project format always has: the last
// member takes its place in the key order.
void swap_remove_member(Json& object, const std::string& key);

// Points a document at a local file, as UTF-8 text.
void point_document_at(Json& element, const std::filesystem::path& file, bool also_path);

// Parses project JSON, failing with `prefix` followed by the parser's cause.
Expected<Json, std::string> parse_json(const std::string& text, const std::string& prefix);

// Writes a value as two-space indented or compact text, failing with `prefix` and the cause.
Expected<std::string, std::string> pretty_json_text(const Json& value, const std::string& prefix);
Expected<std::string, std::string> compact_json_text(const Json& value, const std::string& prefix);

}  // namespace brev::project_io
