// Region text of framed rows and blocks on scanned forms and schedules:
// rules, specks and the rows cut by the area's edge are not text, decimal
// points are, and the text wholly inside the area reads as the tesseract
// command reads it.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/command_fixture.hpp"
#include "support/ruled_scans.hpp"
#include "support/text_similarity.hpp"

namespace brev::testing {
namespace {

constexpr float kZoom = 3;

// The box a user frames for the command to read `a`.
Json framed(const PageArea& a) {
    return {{"x", (a.x + 30) * kZoom},
            {"y", (a.y + 10) * kZoom},
            {"width", (a.w - 30) * kZoom},
            {"height", (a.h - 20) * kZoom},
            {"zoom", kZoom},
            {"id", "scan"},
            {"pageIdx", 0}};
}

std::size_t points_in(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '.'));
}

class RuledRegion : public CommandFixture {};

// The area read holds the frame, 30 points more on the left and 10 above
// and below, so on a form of 16-point rows it cuts the rows around a framed
// row. Its text is the text wholly inside it: the reference is the tesseract
// command on the sheet as drawn with only that text, no speckles and no
// rules. The cut halves of the rows around must not become text.
TEST_F(RuledRegion, FramedRowsAndBlocksReadOnlyTheTextWhollyInsideTheArea) {
    for (const RuledScan& scan : ruled_scans()) {
        const auto pdf = temp_ / "scan.pdf";
        write_scan_pdf(pdf, {scan.sheet});
        ok("open_file", {{"id", "scan"}, {"path", pdf.string()}});
        for (const FramedArea& f : scan.areas) {
            const std::string program = ok("extract_region_text", framed(f.area)).get<std::string>();
            const std::string inside =
                reference_reading(scan.sheet, f.area, temp_ / "inside.pgm", Reference::WhollyInside);
            const Likeness l = likeness(program, inside);
            const std::string shown = f.name + "\nprogram:       " + program + "\nwholly inside: " + inside;
            EXPECT_GE(l.similarity, 0.9) << shown;
            EXPECT_LT(l.longest_junk, 10u) << "junk \"" << l.junk << "\" in " << shown;
            EXPECT_GE(points_in(squeezed(program)), points_in(squeezed(inside))) << "decimal points lost: " << shown;
        }
    }
}

}  // namespace
}  // namespace brev::testing
