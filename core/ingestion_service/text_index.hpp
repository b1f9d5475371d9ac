#pragma once
// The stored form of a document's extracted text: one index file per
// document id in the "indices" folder of the per-user data folder.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/bridge_text.h"
#include "common/expected.hpp"
#include "common/json_text.hpp"

namespace brev::ingestion {

struct PageText {
    std::uint32_t page_index = 0;
    std::string text;
    std::uint64_t start_offset = 0;  // bytes into IngestionResult::text
    std::uint64_t end_offset = 0;    // just past the page's text and its "\n"
    // On a page read by recognition, told to the interface with the
    // ingestion and not kept in the index file: Tesseract's mean word
    // confidence, and that of each line of `text`.
    std::optional<float> ocr_confidence;
    std::vector<float> ocr_line_confidences;
    // Its characters with their boxes, kept beside the index (scan_chars.hpp).
    std::vector<PageCharBox> ocr_chars;
};

struct IngestionResult {
    std::string doc_id;
    std::string text;
    std::vector<PageText> pages;
    std::uint32_t page_count = 0;
    Json metadata;
};

Json to_json(const IngestionResult& result);
// Compact JSON text, as stored and as answered.
std::string index_json_text(const IngestionResult& result);

// Reads an index: an object with the declared keys in any order (each exactly
// once, others ignored) or the same record as an array in declared order.
// Fails with a text naming the problem.
Expected<IngestionResult, std::string> parse_index_text(std::string_view text);

// Refuses ids that could make the index file leave its folder.
Expected<void, std::string> check_index_id(std::string_view id);

std::filesystem::path index_folder(const std::filesystem::path& app_data);
std::filesystem::path index_file_path(const std::filesystem::path& app_data, std::string_view id);

// Stores the index text under the id, creating the folder when it is missing;
// the file is replaced through a sibling so readers never see half of it.
Expected<std::filesystem::path, std::string> store_index(const std::filesystem::path& app_data, std::string_view id,
                                                         std::string_view json_text);

}  // namespace brev::ingestion
