#pragma once
// Case-insensitive snippet search over one document's stored text.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.hpp"
#include "common/json_text.hpp"
#include "ingestion_service/text_index.hpp"

namespace brev::ingestion {

inline constexpr std::size_t kMaxIndexMatches = 50;

struct IndexMatch {
    std::string snippet;
    std::uint32_t page_index = 0;
    std::uint64_t char_offset = 0;  // bytes from the start of the page's text
};

struct IndexSearchResult {
    std::string doc_id;
    std::vector<IndexMatch> matches;
};

Json to_json(const IndexSearchResult& result);

// The occurrences of `query` that start on page `page_idx`, at most 50.
std::vector<IndexMatch> search_pages(const IngestionResult& index, std::uint32_t page_idx, std::string_view query);

// Reads the stored index of `doc_id` and searches it; an id never ingested
// answers no matches.
Expected<IndexSearchResult, std::string> search_stored_index(const std::filesystem::path& app_data,
                                                             const std::string& doc_id, std::uint32_t page_idx,
                                                             std::string_view query);

}  // namespace brev::ingestion
