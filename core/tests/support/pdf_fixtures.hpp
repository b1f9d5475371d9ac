#pragma once
// PDFs for the document-engine tests and benchmarks, written by MuPDF:
// pages of chosen sizes with coloured rectangles and Helvetica lines, a
// damaged file, a large vector drawing and long documents.
#include <filesystem>
#include <string>
#include <vector>

namespace brev::testing {

// A filled rectangle in page space (points, y down), colour 0..1.
struct FixtureRect {
    float x = 0, y = 0, w = 0, h = 0;
    float r = 0, g = 0, b = 0;
};

struct ShapePage {
    float width = 612;
    float height = 792;
    std::vector<FixtureRect> rects;
    // Helvetica 12 pt, one line every 16 pt from (72, 72).
    std::vector<std::string> lines;
};

void write_shapes_pdf(const std::filesystem::path& path, const std::vector<ShapePage>& pages);

// One Letter page (612 x 792) with a red 50 x 50 square at (100, 100) and
// the line "Letter page".
std::filesystem::path write_letter_pdf(const std::filesystem::path& dir, const std::string& name = "letter.pdf");
// Three pages: Letter, 595.3 x 841.9 and 400 x 300, each with "Page N".
std::filesystem::path write_three_page_pdf(const std::filesystem::path& dir, const std::string& name = "three.pdf");
// One 6000 x 6000 point page: too large for a whole render at zoom 3.
std::filesystem::path write_huge_page_pdf(const std::filesystem::path& dir, const std::string& name = "huge.pdf");
// A file named .pdf that no handler can open.
std::filesystem::path write_corrupt_pdf(const std::filesystem::path& dir, const std::string& name = "corrupt.pdf");

// A 36 x 24 inch sheet with `segments` stroked line segments in a grid of
// polylines and a text label every few hundred segments.
void write_large_drawing_pdf(const std::filesystem::path& path, int segments);
// `pages` Letter pages with one line of text each.
void write_long_pdf(const std::filesystem::path& path, int pages);

}  // namespace brev::testing
