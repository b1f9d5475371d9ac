#pragma once
// PDFs and images with known text, written by MuPDF for the text, search,
// OCR and ingestion tests.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brev::testing {

// Text drawn from (x, baseline) in page space (points, y down), DejaVu Sans.
struct TextRun {
    std::string text;
    float x = 72;
    float baseline = 72;
    float size = 12;
};

struct FixturePage {
    float width = 612;
    float height = 792;
    std::vector<TextRun> text;     // vector text with a text layer
    std::vector<TextRun> scanned;  // drawn into one page-sized image: no text layer
};

inline constexpr const char* kFixtureFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

void write_fixture_pdf(const std::filesystem::path& path, const std::vector<FixturePage>& pages);

// A PNG of `width` x `height` pixels showing the runs (coordinates in pixels).
void write_fixture_png(const std::filesystem::path& path, int width, int height, const std::vector<TextRun>& runs);

// One bookmark; no title when `title` is empty; `uri` "#page=N" (one-based)
// or an address outside the document.
struct FixtureBookmark {
    std::optional<std::string> title;
    std::string uri;
    std::vector<FixtureBookmark> children;
};

// Replaces the outline of an existing PDF.
void add_fixture_outline(const std::filesystem::path& path, const std::vector<FixtureBookmark>& bookmarks);

}  // namespace brev::testing
