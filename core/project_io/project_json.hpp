#pragma once
// The parts of the project JSON that the core reads and rewrites: the
// document list `project.pdfs` (id, url, path, originalPath) and the older
// top-level `embeddedPdfs`. Every other member passes through in its order.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.hpp"
#include "common/json_text.hpp"

namespace brev::project_io {

// The project JSON of any form (an archive's or a bundle's project.json, a
// single-file project without its embedded PDFs) is read only up to this
// size, so a crafted project cannot exhaust memory.
inline constexpr std::uint64_t kMaxProjectJsonBytes = 256ull << 20;

// ASCII letters, digits and "-" stay; every other character becomes "_".
std::string sanitize_id_chars(std::string_view id);
// As above, "pdf" for an empty result: the file name of a document's copy.
std::string sanitize_pdf_id(std::string_view id);

struct PdfSource {
    std::string id;
    std::string source;
    std::string label;        // the document's name (its id when it has none), for messages
    bool present = false;     // a PDF is at `source`
    std::size_t element = 0;  // its place in project.pdfs
};

struct PreparedProject {
    Json value;
    // Every document that names a local file, in the order of project.pdfs;
    // those whose PDF is gone too, for the writer to find elsewhere or refuse.
    std::vector<PdfSource> sources;
};

// Parses the project (`source` names it in a depth refusal) and finds each
// document's PDF on the local disk.
Expected<PreparedProject, std::string> prepare_project_json(const std::string& text,
                                                            std::string_view source = "the project data");

// The warning of a save that had no bytes for a document's PDF and went on
// without it.
std::string left_out_text(const PdfSource& document);

// A save without the document's PDF: its entry is marked missing (as an
// opened archive without the PDF marks it) and the warning is added.
void leave_out_document(Json& value, const PdfSource& document, std::vector<std::string>& left_out);

// The first of path, originalPath and url that names a local file, or nullptr.
const std::string* document_source(const Json& element);

// A document whose PDF is not in the project file: it keeps its entry but
// names no file at all, so no later save can pick up a file from elsewhere.
void mark_document_missing(Json& element);

// `project.pdfs` when it is a list, else nullptr.
Json* project_pdfs(Json& value);

// Removes a top-level member the way the project format always has: the last
// member takes its place in the key order.
void swap_remove_member(Json& object, const std::string& key);

// Points a document at a local file, as UTF-8 text.
void point_document_at(Json& element, const std::filesystem::path& file, bool also_path);

// Parses project JSON, failing with `prefix` followed by the parser's cause;
// `source` names the text when it nests too deep.
Expected<Json, std::string> parse_json(const std::string& text, const std::string& prefix, std::string_view source);

// Writes a value as two-space indented or compact text, failing with `prefix` and the cause.
Expected<std::string, std::string> pretty_json_text(const Json& value, const std::string& prefix);
Expected<std::string, std::string> compact_json_text(const Json& value, const std::string& prefix);

}  // namespace brev::project_io
