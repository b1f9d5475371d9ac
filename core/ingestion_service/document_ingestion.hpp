#pragma once
// One document file turned into its IngestionResult: every page's text joined
// with a line feed after each, and the byte range of every page.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "common/expected.hpp"
#include "ingestion_service/document_extractor.hpp"
#include "ingestion_service/text_index.hpp"

namespace brev::ingestion {

struct IngestionError {
    enum class Kind { MissingFile, Extraction };
    Kind kind;
    std::string text;  // the path (missing file) or the extraction's text
};

// Pages with their offsets (per-page results), or one page spanning the
// whole content when there are none; also writes the matching log line.
void assemble_pages(IngestionResult& result, const std::string& content,
                    const std::optional<std::vector<ExtractedPage>>& pages);

// Elapsed time as "2.481s", "12.5ms", "800µs" or "15ns".
std::string format_elapsed(std::chrono::nanoseconds elapsed);

Expected<IngestionResult, IngestionError> ingest_document(const std::string& doc_id, const std::string& path,
                                                          const ExtractionConfig& config);

}  // namespace brev::ingestion
