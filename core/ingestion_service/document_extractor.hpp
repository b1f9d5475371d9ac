#pragma once
// The extraction layer behind ingestion: MuPDF reads each page's text layer
// (through a document handle of its own, never an open document), pages
// without one are recognised by Tesseract, and results are cached by the
// file's content hash.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "bridge/bridge_text.h"
#include "common/expected.hpp"
#include "common/json_text.hpp"

namespace brev::ingestion {

struct ExtractedPage {
    std::uint32_t page_number = 0;  // one-based
    std::string content;
    // Tesseract's mean word confidence (0 to 100) on a page read by recognition.
    std::optional<float> ocr_confidence;
    // On such a page: the mean word confidence of each line of `content`, and
    // its characters with their boxes, so that searches never read it again.
    std::vector<float> line_confidences;
    std::vector<PageCharBox> chars;
};

struct Extraction {
    std::string content;                              // the whole text
    std::optional<std::vector<ExtractedPage>> pages;  // per-page results
    std::optional<std::uint32_t> total_pages;
    Json metadata;
};

struct ExtractionConfig {
    std::string ocr_backend = "tesseract";
    float ocr_ppi = 300.0f;
    // Longer side of an OCR raster; a larger sheet is recognised at a lower
    // resolution so that one page never needs more than ~144 MB of gray pixels.
    std::int32_t max_ocr_side = 12000;
    // Median denoise, contrast stretch, Otsu binarisation, deskew and the
    // removal of ruling lines.
    bool preprocess = true;
    // Where results are cached; none when empty.
    std::filesystem::path cache_dir;
    // Checked between pages: a stopped extraction fails with kExtractionStopped.
    std::stop_token stop;
};

inline constexpr const char* kExtractionStopped = "stopped before the last page: nobody waits for it any more";

// $XDG_CACHE_HOME (or ~/.cache) joined with the application identifier and
// "extraction"; empty when neither gives an absolute folder.
std::filesystem::path default_cache_dir();

ExtractionConfig default_extraction_config();

// Extracts every page of the file; fails with a display text.
Expected<Extraction, std::string> extract_document(const std::string& path, const ExtractionConfig& config);

}  // namespace brev::ingestion
