#pragma once
// Scanned sheets of the kind users frame rows of: a plan form whose rows are
// ruled border to border, a schedule of areas with decimal numbers at 7
// points, a two-column table; each with the areas framed on it. The
// reference reading of an area is the tesseract command on the sheet as
// drawn with only the text wholly inside the area: no speckles, no rules, no
// cut halves of the rows around it. Header only, so that benchmarks can use
// it too.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "scan_fixtures.hpp"

namespace brev::testing {

// An area in page points, as the region command reads it.
struct PageArea {
    float x, y, w, h;
};

struct FramedArea {
    std::string name;
    PageArea area;
};

struct RuledScan {
    ScanSheet sheet;  // as scanned: speckles and rules
    std::vector<FramedArea> areas;
};

// The tesseract command's text of an image, single-threaded as every
// reference run is, so that it measures the same work as the program.
inline std::string tesseract_command(const std::filesystem::path& image, const std::string& options = "") {
    const std::string command =
        "OMP_THREAD_LIMIT=1 tesseract '" + image.string() + "' stdout --dpi 300 " + options + " 2>/dev/null";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return "<tesseract did not run>";
    std::string out;
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, n);
    ::pclose(pipe);
    return out;
}

// The tesseract command's reading of an image of `width` x `height` pixels
// without the words its edge cuts, as judged by the command's own word
// boxes: a word whose box reaches the left or right edge goes, and a line
// with a word reaching the top or bottom edge goes whole.
inline std::string tesseract_whole_words(const std::filesystem::path& image, int width, int height) {
    struct Word {
        std::string line, text;
        bool at_side, at_top_or_bottom;
    };
    std::vector<Word> words;
    std::istringstream rows(tesseract_command(image, "tsv"));
    for (std::string row; std::getline(rows, row);) {
        std::vector<std::string> f;
        std::istringstream fields(row);
        for (std::string field; std::getline(fields, field, '\t');) f.push_back(field);
        if (f.size() < 12 || f[0] != "5" || f[11].find_first_not_of(" ") == std::string::npos) continue;
        const int l = std::stoi(f[6]), t = std::stoi(f[7]), r = l + std::stoi(f[8]), b = t + std::stoi(f[9]);
        words.push_back({f[2] + "/" + f[3] + "/" + f[4], f[11], l <= 1 || r >= width - 1, t <= 1 || b >= height - 1});
    }
    std::set<std::string> cut_lines;
    for (const Word& w : words)
        if (w.at_top_or_bottom) cut_lines.insert(w.line);
    std::string text;
    for (const Word& w : words)
        if (!w.at_side && !cut_lines.count(w.line)) text += (text.empty() ? "" : " ") + w.text;
    return text;
}

namespace ruled_scan_detail {

inline float px(float points) { return points * kScanSheetPpi / 72.0f; }

// The ink box of a run in page points, from its pixels drawn alone: MuPDF's
// bounds of text take the font's box, far wider than the ink.
inline fz_rect run_box(const ScanSheet& sheet, const ScanText& t) {
    ScanSheet alone;
    alone.width = sheet.width, alone.height = sheet.height;
    alone.text = {t};
    const ScanPixels p = draw_scan_sheet(alone);
    int x0 = p.width, y0 = p.height, x1 = -1, y1 = -1;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            if (p.gray[static_cast<std::size_t>(y) * p.width + x] == 0)
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    const float per = 72.0f / kScanSheetPpi;
    return fz_make_rect(x0 * per, y0 * per, (x1 + 1) * per, (y1 + 1) * per);
}

// A sheet as scanned: speckled as a fax-coded scan is.
inline RuledScan speckled_scan(std::uint32_t seed) {
    RuledScan r;
    r.sheet.speckles_per_square_inch = 30;
    r.sheet.seed = seed;
    return r;
}

// Rows of a ruled table: a label and a value cell each, ruled all round; an
// empty value leaves its cell bare.
inline void add_table(ScanSheet& s, float left, float divider, float right, float top, float row_height, float size,
                      const std::vector<std::pair<std::string, std::string>>& rows) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const float row_top = top + row_height * static_cast<float>(i);
        const float baseline = row_top + row_height / 2 + size * 0.36f;
        s.text.push_back({{rows[i].first, left + 4, baseline, size}});
        if (!rows[i].second.empty()) s.text.push_back({{rows[i].second, divider + 4, baseline, size}});
    }
    const float bottom = top + row_height * static_cast<float>(rows.size());
    for (std::size_t i = 0; i <= rows.size(); ++i) {
        const float y = top + row_height * static_cast<float>(i);
        s.rules.push_back({left, y, right, y, i == 0 || i == rows.size() ? 2.0f : 1.0f});
    }
    s.rules.push_back({left, top, left, bottom, 2.0f});
    s.rules.push_back({divider, top, divider, bottom, 1.0f});
    s.rules.push_back({right, top, right, bottom, 2.0f});
}

// A grey fill as a one-bit scan prints it: square dots of `dot` pixels on a
// grid of `period` pixels, each second row shifted half a period when
// `diagonal` (a 45-degree screen, its rows half a period apart). A dark fill
// is the other way round: ink with holes of paper `dot` pixels wide and one
// high. Drawn as rules a dot long, on whole pixels so that the cut at half
// gray keeps them, under the text.
struct Screen {
    int dot, period;
    bool diagonal;
    bool dark = false;
};

inline void add_screen(ScanSheet& s, const PageArea& cell, const Screen& screen) {
    const float pixel = 72.0f / kScanSheetPpi, dot = static_cast<float>(screen.dot) * pixel;
    const float high = screen.dark ? pixel : dot;
    const int step = screen.diagonal ? screen.period / 2 : screen.period;
    const int x0 = static_cast<int>(px(cell.x)) + 1, y0 = static_cast<int>(px(cell.y)) + 1;
    const int x1 = static_cast<int>(px(cell.x + cell.w)) - screen.dot,
              y1 = static_cast<int>(px(cell.y + cell.h)) - screen.dot;
    if (screen.dark) s.ground.push_back({cell.x, cell.y + cell.h / 2, cell.x + cell.w, cell.y + cell.h / 2, cell.h});
    for (int row = 0, y = y0; y < y1; ++row, y += step) {
        const int shift = screen.diagonal && row % 2 ? screen.period / 2 : 0;
        for (int x = x0 + shift; x < x1; x += screen.period) {
            const float top = static_cast<float>(y) * pixel + high / 2, left = static_cast<float>(x) * pixel;
            s.ground.push_back({left, top, left + dot, top, high, screen.dark});
        }
    }
}

}  // namespace ruled_scan_detail

// Which of the sheet the reference reading is made from.
enum class Reference {
    Scanned,      // the sheet as scanned: speckles, screens, rules, the rows around cut by the edge
    Drawn,        // as drawn, without speckles, screens and rules; the rows around still cut by the edge
    WhollyInside  // as drawn with only the text wholly inside the area
};

// The tesseract command's reading of the area's pixels of the sheet made as
// `reference` says.
inline std::string reference_reading(const ScanSheet& scanned, const PageArea& a, const std::filesystem::path& image,
                                     Reference reference) {
    ScanSheet drawn = scanned;
    if (reference != Reference::Scanned) {
        drawn.ground.clear();
        drawn.rules.clear();
        drawn.speckles_per_square_inch = 0;
    }
    if (reference == Reference::WhollyInside) {
        drawn.text.clear();
        for (const ScanText& t : scanned.text) {
            const fz_rect b = ruled_scan_detail::run_box(scanned, t);
            if (b.x0 >= a.x && b.y0 >= a.y && b.x1 <= a.x + a.w && b.y1 <= a.y + a.h) drawn.text.push_back(t);
        }
    }
    const ScanPixels pixels = draw_scan_sheet(drawn);
    const int x0 = static_cast<int>(ruled_scan_detail::px(a.x)), y0 = static_cast<int>(ruled_scan_detail::px(a.y));
    const int x1 = static_cast<int>(ruled_scan_detail::px(a.x + a.w) + 0.999f);
    const int y1 = static_cast<int>(ruled_scan_detail::px(a.y + a.h) + 0.999f);
    write_scan_crop_pgm(image, pixels, x0, y0, x1 - x0, y1 - y0);
    return tesseract_command(image);
}

// A framed box as the region command turns it into the area it reads: 30
// points more on the left, 10 above and below.
inline PageArea area_of_frame(float x0, float y0, float x1, float y1) {
    return {x0 - 30, y0 - 10, x1 - x0 + 30, y1 - y0 + 20};
}

// A plan form: notes typed above an information table of rows 16 points
// high, text at 9 points.
inline RuledScan plan_form() {
    RuledScan r = ruled_scan_detail::speckled_scan(58);
    ScanSheet& s = r.sheet;
    const char* notes[] = {"APPLICATION FOR SITE PLAN REVIEW", "Complete every line of the table below in ink or type.",
                           "Incomplete submittals may result in delays to the review.",
                           "Attach two sets of plans drawn to scale with dimensions."};
    for (int i = 0; i < 4; ++i)
        s.text.push_back({{notes[i], 60, 80 + 16.0f * static_cast<float>(i), i == 0 ? 12.0f : 10.0f}});
    const float left = 60, divider = 250, right = 560, top = 200, row = 16;
    ruled_scan_detail::add_table(s, left, divider, right, top, row, 9,
                                 {{"Project Name:", "Riverside Clinic Addition"},
                                  {"Site Address:", "1810 S. Park Street, Madison, WI 53713"},
                                  {"Parcel Number:", "0709-234-0118-2"},
                                  {"Zoning District:", "CC-T Commercial Corridor"},
                                  {"Lot Area:", "12,450.75 sq. ft."},
                                  {"Stories (Above Grade):", "1"},
                                  {"Gross Floor Area:", "2,038.25 sq. ft."},
                                  {"Occupancy Group:", "M Mercantile"}});
    auto row_top = [&](int i) { return top + row * static_cast<float>(i); };
    r.areas = {
        {"form: one row, border to border", area_of_frame(left, row_top(1), right, row_top(2))},
        {"form: one value inside its cell", area_of_frame(divider + 2, row_top(4) + 2, right - 2, row_top(5) - 2)},
        {"form: four values inside their cells", area_of_frame(divider + 2, row_top(2) + 2, right - 2, row_top(6) - 2)},
        {"form: seven rows", area_of_frame(left, row_top(0), right, row_top(7))},
        {"form: typed notes", area_of_frame(58, 66, 500, 134)}};
    return r;
}

// A schedule of areas: numbers with decimal points at 7 points in ruled
// rows.
inline RuledScan area_schedule() {
    RuledScan r = ruled_scan_detail::speckled_scan(7);
    ScanSheet& s = r.sheet;
    const char* rows[][4] = {{"101", "Office", "1456.35", "152.40"}, {"102", "Open Office", "2893.05", "221.75"},
                             {"103", "Storage", "87.25", "38.10"},   {"104", "Corridor", "310.60", "190.25"},
                             {"105", "Toilets", "46.80", "27.35"},   {"106", "Mechanical", "128.45", "45.90"},
                             {"107", "Lobby", "512.75", "96.20"},    {"108", "Conference", "276.15", "66.45"}};
    const float xs[] = {60, 100, 220, 300, 380};
    const float top = 300, row = 12, size = 7;
    s.text.push_back({{"ROOM SCHEDULE", 60, top - 8, 9}});
    for (int i = 0; i < 8; ++i) {
        const float baseline = top + row * static_cast<float>(i) + 8.5f;
        for (int c = 0; c < 4; ++c) s.text.push_back({{rows[i][c], xs[c] + 4, baseline, size}});
    }
    for (int i = 0; i <= 8; ++i)
        s.rules.push_back({xs[0], top + row * static_cast<float>(i), xs[4], top + row * static_cast<float>(i), 0.8f});
    for (float x : xs) s.rules.push_back({x, top, x, top + row * 8, 0.8f});
    r.areas = {{"schedule: whole", area_of_frame(xs[0], top, xs[4], top + row * 8)},
               {"schedule: area column", area_of_frame(xs[2] + 1, top + 1, xs[3] - 1, top + row * 8 - 1)},
               {"schedule: one row, border to border", area_of_frame(xs[0], top + row * 3, xs[4], top + row * 4)}};
    return r;
}

// Two columns of label and value pairs side by side, ruled.
inline RuledScan two_column_table() {
    RuledScan r = ruled_scan_detail::speckled_scan(2);
    ScanSheet& s = r.sheet;
    ruled_scan_detail::add_table(
        s, 60, 150, 300, 500, 18, 10,
        {{"Drawn:", "JMK"}, {"Checked:", "RLP"}, {"Date:", "05.17.2013"}, {"Scale:", "1/8\" = 1'-0\""}});
    ruled_scan_detail::add_table(
        s, 320, 410, 560, 500, 18, 10,
        {{"Sheet:", "A1.02"}, {"Project No.:", "2013-052"}, {"Revision:", "3"}, {"Phase:", "Permit Set"}});
    r.areas = {{"two columns: whole", area_of_frame(60, 500, 560, 572)},
               {"two columns: one row across both", area_of_frame(60, 518, 560, 536)}};
    return r;
}

// A review table whose status cells are filled grey, screened as a one-bit
// scan prints a fill of 10 to 50 percent, some with the status typed over
// the screen; below it, rows of 7-point text with the small marks a screen's
// dots are as small as: decimal points, commas, hyphens, i-dots.
inline RuledScan screened_table() {
    RuledScan r = ruled_scan_detail::speckled_scan(11);
    ScanSheet& s = r.sheet;
    const float left = 60, divider = 250, right = 560, top = 200, row = 16;
    ruled_scan_detail::add_table(s, left, divider, right, top, row, 9,
                                 {{"Building Review", "Approved"},
                                  {"Fire Review", ""},
                                  {"Zoning Review", "Approved"},
                                  {"Traffic Engineering", ""},
                                  {"Urban Design Review", "Approved"}});
    const ruled_scan_detail::Screen screens[] = {
        {2, 6, false}, {2, 5, true}, {2, 4, false}, {1, 4, true}, {2, 4, true}};
    for (int i = 0; i < 5; ++i)
        ruled_scan_detail::add_screen(s, {divider, top + row * static_cast<float>(i), right - divider, row},
                                      screens[i]);
    const float marks_top = top + row * 5 + 20, marks_row = 12;
    ruled_scan_detail::add_table(
        s, left, divider, right, marks_top, marks_row, 7,
        {{"Fee, e-mail:", "i.e. 1,250.75; 3.5 ft.-in. min."}, {"Item, in-fill:", "Fig. 2.1, lift 4.0, pier 12-A."}});
    auto row_top = [&](int i) { return top + row * static_cast<float>(i); };
    r.areas = {
        {"screened: one row with text over the screen, border to border",
         area_of_frame(left, row_top(0), right, row_top(1))},
        {"screened: one row with a bare screen, border to border", area_of_frame(left, row_top(1), right, row_top(2))},
        {"screened: a status cell with text over the screen",
         area_of_frame(divider + 2, row_top(4) + 2, right - 2, row_top(5) - 2)},
        {"screened: five rows", area_of_frame(left, row_top(0), right, row_top(5))},
        {"screened: small marks", area_of_frame(left, marks_top, right, marks_top + 2 * marks_row)},
        {"screened: small marks below a screened row",
         area_of_frame(left, row_top(4), right, marks_top + 2 * marks_row)}};
    return r;
}

// A review table whose status cells are filled with a screen that fades
// from dark (ink with holes of paper) through half gray to light, the status
// typed over the dark part, the reviewers' names underlined.
inline RuledScan review_table() {
    RuledScan r = ruled_scan_detail::speckled_scan(5);
    ScanSheet& s = r.sheet;
    const float xs[] = {60, 230, 330, 460, 560};
    const float top = 420, row = 16, size = 9;
    const char* rows[][4] = {{"City Eng. Review Mapping", "Approved", "Dana Whitfield", "May 10 2013"},
                             {"Engineering Review Main Office", "Approved", "Tomas Reyes", "May 4 2013"},
                             {"Fire Review", "Approved", "Wendell Shaw", "May 3 2013"},
                             {"Traffic Engineering Review", "Approved", "Erin Hollister", "May 15 2013"}};
    const char* heads[] = {"Review", "Status", "Reviewer", "Reviewed"};
    for (int c = 0; c < 4; ++c) s.text.push_back({{heads[c], xs[c] + 4, top - 5, size}});
    const ruled_scan_detail::Screen fade[] = {{2, 4, true, true}, {2, 4, true}, {2, 6, false}};
    const float parts[] = {0, 0.45f, 0.75f, 1};
    for (int i = 0; i < 4; ++i) {
        const float row_top = top + row * static_cast<float>(i), baseline = row_top + row / 2 + size * 0.36f;
        for (int c = 0; c < 4; ++c) s.text.push_back({{rows[i][c], xs[c] + 4, baseline, size}});
        const float name_end = xs[2] + 4 + size * 0.5f * static_cast<float>(std::string(rows[i][2]).size());
        s.rules.push_back({xs[2] + 4, baseline + 1.2f, name_end, baseline + 1.2f, 0.6f});
        const float w = xs[2] - xs[1];
        for (int k = 0; k < 3; ++k)
            ruled_scan_detail::add_screen(
                s, {xs[1] + w * parts[k], row_top, w * (parts[k + 1] - parts[k]), row}, fade[k]);
    }
    for (int i = 0; i <= 4; ++i)
        s.rules.push_back({xs[0], top + row * static_cast<float>(i), xs[4], top + row * static_cast<float>(i), 1.2f});
    for (float x : xs) s.rules.push_back({x, top, x, top + row * 4, 1.2f});
    auto row_top = [&](int i) { return top + row * static_cast<float>(i); };
    r.areas = {{"review: one row, border to border", area_of_frame(xs[0], row_top(0), xs[4], row_top(1))},
               {"review: the last row, border to border", area_of_frame(xs[0], row_top(3), xs[4], row_top(4))},
               {"review: a status cell inside its borders",
                area_of_frame(xs[1] + 2, row_top(1) + 2, xs[2] - 2, row_top(2) - 2)},
               {"review: whole", area_of_frame(xs[0], top - 14, xs[4], row_top(4))}};
    return r;
}

inline std::vector<RuledScan> ruled_scans() {
    return {plan_form(), area_schedule(), two_column_table(), screened_table(), review_table()};
}

}  // namespace brev::testing
