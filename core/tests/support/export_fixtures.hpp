#pragma once
// Fixtures of the marked-up export: source plans written with Cairo, output
// pages rendered back with MuPDF, markup images decoded with Cairo.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/json_text.hpp"

namespace brev::testing {

// White pages of width x height points; page i carries a 20 x 20 point
// square at its top-left corner in the grey level page_marker_grey(i).
void write_plan_pdf(const std::filesystem::path& path, int pages, double width = 400, double height = 300);
std::uint8_t page_marker_grey(int page);

// Straight RGBA pixels, rows top first.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
    std::array<std::uint8_t, 4> at(int x, int y) const;
    bool inked(int x, int y) const;  // visibly darker than white
};

// Page `page` of a PDF rendered at `zoom` (pixels per point).
Pixels render_pdf_page(const std::filesystem::path& path, int page, float zoom);
int pdf_page_count(const std::filesystem::path& path);
Pixels decode_png(const std::vector<std::uint8_t>& png);

// A markup record in its JSON form, paths given as [[x, y], ...] per path.
Json markup_json(const std::string& id, const std::string& type,
                 const std::vector<std::vector<std::array<double, 2>>>& paths, Json properties = Json::object());

}  // namespace brev::testing
