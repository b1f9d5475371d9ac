#pragma once
// Estimates for the report tests, and readers of the PDFs they produce
// (pdftotext, pdffonts and pdfimages from poppler-utils).
#include <filesystem>
#include <string>
#include <vector>

#include "common/json_text.hpp"

namespace brev::testing {

// A complete estimate in object form with two Walls items and one Floors item.
Json sample_estimate();

Json estimate_item(const std::string& description, double total, const std::string& group);

// The estimate with `count` items spread over `groups` groups.
Json estimate_with_items(std::size_t count, std::size_t groups);

// The arguments of generate_typst_estimate.
Json estimate_args(const Json& data, const std::filesystem::path& save_path);

// The text of every page, in order (pdftotext's page breaks).
std::vector<std::string> pdf_pages(const std::filesystem::path& pdf);

// Font names as pdffonts lists them, subset prefixes removed, with whether
// each is embedded.
struct PdfFont {
    std::string name;
    bool embedded = false;
};
std::vector<PdfFont> pdf_fonts(const std::filesystem::path& pdf);

// The height in points of the first word equal to `word` (pdftotext -bbox),
// or 0 when there is none.
double pdf_word_height(const std::filesystem::path& pdf, const std::string& word);

// The encodings of the images the PDF shows ("image", "jpeg", ...).
std::vector<std::string> pdf_image_encodings(const std::filesystem::path& pdf);

// A solid PNG drawn with Cairo.
void write_png(const std::filesystem::path& path, int width, int height);
// JPEG bytes: a page rendered by pdftoppm from a PDF that Cairo writes.
std::string jpeg_bytes();

// Standard output of a command line (no shell quoting needed: test paths).
std::string command_output(const std::string& command);

}  // namespace brev::testing
