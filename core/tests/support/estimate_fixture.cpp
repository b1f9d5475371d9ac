/*
 * Builds the estimate JSON for the report tests and reads finished PDFs back as plain values. The
 * readers run a poppler tool through command_output and pick its text apart, so their skips and
 * indexes depend on that tool's column layout. The estimate builders share estimate_item, and the
 * image makers draw with Cairo.
 */
#include "support/estimate_fixture.hpp"

#include <cairo-pdf.h>
#include <cairo.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/command_fixture.hpp"

namespace brev::testing {
namespace fs = std::filesystem;

// The quantity is fixed at 2, so the price is half the total: 1500 becomes 2 at 750.
Json estimate_item(const std::string& description, double total, const std::string& group) {
    return Json{{"description", description},
                {"quantity", 2},
                {"price", total / 2},
                {"total", total},
                {"group", group},
                {"unit", "SF"}};
}

Json sample_estimate() {
    Json company = {
        {"name", "Northwind Builders"}, {"address", "1 Main St"}, {"city", "Austin"}, {"state", "TX"}, {"zip", "78701"},
        {"phone", "555-0100"},          {"taxPercent", 8.25}};
    Json job = {{"estimateNumber", "EST-1042"},
                {"date", "2026-12-16"},
                {"clientName", "Dana Reyes"},
                {"clientCompany", "Reyes Homes"},
                {"clientAddress", "22 Oak Ave"},
                {"clientCity", "Round Rock"},
                {"clientState", "TX"},
                {"clientZip", "78664"},
                {"description", "Kitchen remodel"},
                {"notes", "Prices hold for thirty days."}};
    Json items = Json::array({estimate_item("Drywall", 1500, "Walls"), estimate_item("Paint", 1000, "Walls"),
                              estimate_item("Tile floor", 2000, "Floors")});
    // Typed in, not summed: 1500 + 1000 + 2000 is 4500, and 8.25 percent of that is 371.25.
    // Changing an item or taxPercent means changing these too.
    Json totals = {{"itemsSubtotal", 4500}, {"adjustments", 0}, {"tax", 371.25}, {"grandTotal", 4871.25}};
    return Json{{"company", company}, {"job", job}, {"items", items}, {"totals", totals}};
}

// Only the items are replaced, so the totals stay the sample's. Groups are dealt in turn: 5 items
// over 2 groups go to Group 1, 2, 1, 2, 1. `groups` must be above zero when `count` is.
Json estimate_with_items(std::size_t count, std::size_t groups) {
    Json data = sample_estimate();
    data["items"] = Json::array();
    for (std::size_t i = 0; i < count; ++i)
        data["items"].push_back(estimate_item("Line item " + std::to_string(i + 1), 10.0 * (i + 1),
                                              "Group " + std::to_string(i % groups + 1)));
    return data;
}

Json estimate_args(const Json& data, const fs::path& save_path) {
    return Json{{"data", data}, {"savePath", save_path.string()}};
}

// The exit status is not passed on, so a failing command shows up as empty or partial text; the
// exception covers only a pipe that cannot be opened.
std::string command_output(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot run " + command);
    std::string out;
    std::array<char, 4096> buf{};
    while (std::size_t n = std::fread(buf.data(), 1, buf.size(), pipe)) out.append(buf.data(), n);
    ::pclose(pipe);
    return out;
}

// pdftotext ends each page, the last included, with a form feed, so two pages give two feeds and
// nothing after the second is needed.
std::vector<std::string> pdf_pages(const fs::path& pdf) {
    const std::string text = command_output("pdftotext -layout '" + pdf.string() + "' -");
    std::vector<std::string> pages;
    std::size_t start = 0;
    for (std::size_t ff; (ff = text.find('\f', start)) != std::string::npos; start = ff + 1)
        pages.push_back(text.substr(start, ff - start));
    return pages;
}

std::vector<PdfFont> pdf_fonts(const fs::path& pdf) {
    std::istringstream lines(command_output("pdffonts '" + pdf.string() + "'"));
    std::vector<PdfFont> fonts;
    std::string line;
    // Skips the column titles and the dashed rule under them.
    for (int skip = 0; skip < 2 && std::getline(lines, line); ++skip) {
    }
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        PdfFont font;
        fields >> font.name;
        if (const auto plus = font.name.find('+'); plus != std::string::npos) font.name.erase(0, plus + 1);
        // The columns after the name: type (one or more words), encoding, emb.
        std::vector<std::string> rest;
        for (std::string f; fields >> f;) rest.push_back(f);
        // Counted from the end because the type can be several words. In `CID TrueType Identity-H
        // yes yes no 12 0` there are 8 fields, and index 3 is emb; sub, uni and the two numbers of
        // the object ID follow it.
        if (rest.size() >= 6) font.embedded = rest[rest.size() - 5] == "yes";
        fonts.push_back(font);
    }
    return fonts;
}

double pdf_word_height(const fs::path& pdf, const std::string& word) {
    const std::string html = command_output("pdftotext -bbox '" + pdf.string() + "' -");
    const auto end = html.find(">" + word + "</word>");
    if (end == std::string::npos) return 0;
    // The nearest tag before the match is the word's own, so the attributes read from here on are
    // not those of an earlier word.
    const auto start = html.rfind("<word", end);
    auto attribute = [&](const std::string& name) {
        const auto at = html.find(name + "=\"", start);
        return std::stod(html.substr(at + name.size() + 2));
    };
    return attribute("yMax") - attribute("yMin");
}

// Soft masks have rows of their own, typed smask, so keeping only image rows gives a picture with
// transparency one entry.
std::vector<std::string> pdf_image_encodings(const fs::path& pdf) {
    std::istringstream lines(command_output("pdfimages -list '" + pdf.string() + "'"));
    std::vector<std::string> encodings;
    std::string line;
    for (int skip = 0; skip < 2 && std::getline(lines, line); ++skip) {
    }
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::vector<std::string> f;
        for (std::string s; fields >> s;) f.push_back(s);
        // page num type width height color comp bpc enc ...
        if (f.size() > 8 && f[2] == "image") encodings.push_back(f[8]);
    }
    return encodings;
}

void write_png(const fs::path& path, int width, int height) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 0.9, 0.3, 0.1);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_write_to_png(s, path.c_str());
    cairo_surface_destroy(s);
}

std::string jpeg_bytes() {
    TempDir dir;
    const fs::path pdf = dir / "page.pdf";
    cairo_surface_t* s = cairo_pdf_surface_create(pdf.c_str(), 72, 36);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 0.1, 0.4, 0.8);
    cairo_paint(cr);
    cairo_destroy(cr);
    // Finishes the PDF on disk, which must happen before pdftoppm reads it.
    cairo_surface_destroy(s);
    // At 72 dpi a point is a pixel, so the JPEG is 72 x 36; -singlefile keeps a page number out of
    // the name logo.jpg.
    command_output("pdftoppm -jpeg -r 72 -singlefile '" + pdf.string() + "' '" + (dir / "logo").string() + "'");
    std::ifstream in(dir / "logo.jpg", std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

}  // namespace brev::testing
