// Region text of a scanned sheet (one bit, speckled, ruled cells) against
// what the tesseract command reads on the same pixel rectangle of the sheet
// as drawn, before the scanner's speckles and without the rules: a large
// block of notes, a ruled title block, text at a quarter turn.
#include <gtest/gtest.h>

#include <cmath>

#include "support/command_fixture.hpp"
#include "support/ruled_scans.hpp"
#include "support/text_similarity.hpp"

namespace brev::testing {
namespace {

constexpr float kZoom = 3;

Json framed(const PageArea& r) {
    return {{"x", (r.x + 30) * kZoom},
            {"y", (r.y + 10) * kZoom},
            {"width", (r.w - 30) * kZoom},
            {"height", (r.h - 20) * kZoom},
            {"zoom", kZoom}};
}

const std::vector<std::string> kNotes = {"GENERAL NOTES",
                                         "All work shall comply with the current building code.",
                                         "Verify all dimensions in the field before construction.",
                                         "Concrete shall reach 4000 psi at 28 days unless noted.",
                                         "Provide fire blocking at every floor and ceiling line.",
                                         "Anchor bolts at 48 inches on centre, 12 inches from ends.",
                                         "Gypsum board joints taped and finished to level four.",
                                         "Seal every penetration of rated walls with listed systems.",
                                         "Coordinate roof drains with the plumbing drawings.",
                                         "Do not scale the drawings; written dimensions govern.",
                                         "Submit shop drawings for steel before fabrication."};

// The sheet as scanned, or as drawn: without speckles and rules.
ScanSheet sheet(bool scanned) {
    ScanSheet s;
    s.width = 792, s.height = 612;  // 11 x 8.5 in
    s.speckles_per_square_inch = scanned ? 40 : 0;
    s.seed = 49;
    for (std::size_t i = 0; i < kNotes.size(); ++i)
        s.text.push_back({{kNotes[i], 40, 60 + 20.0f * static_cast<float>(i), 11}});
    // The title block: a label column and a value column in ruled cells.
    const std::pair<const char*, const char*> rows[] = {{"Project:", "Riverside Clinic Addition"},
                                                        {"Site Address:", "1810 S. Park Street, Madison, WI 53713"},
                                                        {"Drawn by:", "JMK"},
                                                        {"Sheet:", "A-101"}};
    const float left = 300, divider = 390, right = 700, top = 420, row_height = 40;
    for (int i = 0; i < 4; ++i) {
        const float baseline = top + row_height * static_cast<float>(i) + 26;
        s.text.push_back({{rows[i].first, left + 8, baseline, 11}});
        s.text.push_back({{rows[i].second, divider + 8, baseline, 11}});
    }
    if (scanned) {
        for (int i = 0; i <= 4; ++i) {
            const float y = top + row_height * static_cast<float>(i);
            s.rules.push_back({left, y, right, y, i == 0 || i == 4 ? 2.5f : 1.2f});
        }
        s.rules.push_back({left, top, left, top + 4 * row_height, 2.5f});
        s.rules.push_back({divider, top, divider, top + 4 * row_height, 1.2f});
        s.rules.push_back({right, top, right, top + 4 * row_height, 2.5f});
    }
    // Reads upwards along the margin of a detail.
    s.text.push_back({{"NORTH ELEVATION DETAIL", 750, 400, 14}, 1});
    return s;
}

class RegionRecognition : public CommandFixture {
protected:
    std::string region_text(const PageArea& r) {
        Json args = framed(r);
        args["id"] = "scan";
        args["pageIdx"] = 0;
        return ok("extract_region_text", args).get<std::string>();
    }
    // The pixels of the region as the program renders them: the scan's own.
    std::string command_reads(const ScanPixels& px, const PageArea& r, int quarter_turns, const std::string& name) {
        const float s = kScanSheetPpi / 72.0f;
        const int x0 = static_cast<int>(std::floor(r.x * s + 0.001f)),
                  y0 = static_cast<int>(std::floor(r.y * s + 0.001f));
        const int x1 = static_cast<int>(std::ceil((r.x + r.w) * s - 0.001f));
        const int y1 = static_cast<int>(std::ceil((r.y + r.h) * s - 0.001f));
        const auto image = temp_ / (name + ".pgm");
        write_scan_crop_pgm(image, px, x0, y0, x1 - x0, y1 - y0, quarter_turns);
        return tesseract_command(image);
    }
};

TEST_F(RegionRecognition, ScannedRegionsReadAsTheTesseractCommandReadsTheirPixelsAsDrawn) {
    const auto pdf = temp_ / "scan.pdf";
    write_scan_pdf(pdf, {sheet(true)});
    ok("open_file", {{"id", "scan"}, {"path", pdf.string()}});
    const ScanPixels drawn = draw_scan_sheet(sheet(false));

    // A large block of notes; the title block, whose borders are not text;
    // text at a quarter turn, which the command reads turned upright.
    struct Case {
        const char* name;
        PageArea region;
        int turns;
        const char* holds;
    };
    for (const Case& c : {Case{"notes", {30, 45, 520, 225}, 0, "anchorboltsat48inches"},
                          Case{"title block", {290, 410, 420, 175}, 0, "siteaddress:1810s.parkstreet,madison,wi53713"},
                          Case{"margin", {725, 180, 40, 235}, 1, "northelevationdetail"}}) {
        const std::string program = region_text(c.region);
        const std::string command = command_reads(drawn, c.region, c.turns, "crop");
        EXPECT_EQ(squeezed(program), squeezed(command))
            << c.name << "\nprogram: " << program << "\ncommand: " << command;
        EXPECT_NE(squeezed(program).find(c.holds), std::string::npos) << c.name << ": " << program;
        EXPECT_EQ(program.find('|'), std::string::npos) << c.name << ": " << program;
    }
}

}  // namespace
}  // namespace brev::testing
