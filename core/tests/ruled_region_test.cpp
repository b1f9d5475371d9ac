// Region text of framed rows and blocks on scanned forms and schedules:
// rules and specks are not text, decimal points are, and the text inside
// the area reads as the tesseract command reads it.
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

// The reference is the tesseract command on the area's pixels of the sheet
// as drawn, without speckles and rules. Where the area's edge cuts the rows
// around the framed one, the command reads their halves as it can; the
// program need not read them the same way, but the text wholly inside must
// be there, and nothing the command does not read may be added.
TEST_F(RuledRegion, FramedRowsAndBlocksReadTheTextInsideAsTheTesseractCommandReadsIt) {
    for (const RuledScan& scan : ruled_scans()) {
        const auto pdf = temp_ / "scan.pdf";
        write_scan_pdf(pdf, {scan.sheet});
        ok("open_file", {{"id", "scan"}, {"path", pdf.string()}});
        for (const FramedArea& f : scan.areas) {
            const std::string program = ok("extract_region_text", framed(f.area)).get<std::string>();
            const std::string reference = reference_reading(scan.sheet, f.area, temp_ / "crop.pgm", Reference::Drawn);
            const std::string inside =
                reference_reading(scan.sheet, f.area, temp_ / "inside.pgm", Reference::WhollyInside);
            const Likeness l = likeness(program, reference);
            const std::string shown =
                f.name + "\nprogram:   " + program + "\nreference: " + reference + "\nwholly inside: " + inside;
            if (squeezed(reference) == squeezed(inside)) EXPECT_GE(l.similarity, 0.9) << shown;
            EXPECT_GE(found_likeness(program, inside), 0.9) << shown;
            EXPECT_LT(l.longest_junk, 10u) << "junk \"" << l.junk << "\" in " << shown;
            EXPECT_GE(points_in(squeezed(program)), points_in(squeezed(inside))) << "decimal points lost: " << shown;
        }
    }
}

}  // namespace
}  // namespace brev::testing
