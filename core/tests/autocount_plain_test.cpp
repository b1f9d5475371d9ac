// The count against the plainest matcher there is: one normalised
// correlation of the sample over the page at the scan's resolution. Every
// copy that this correlation alone ranks above every other place on the
// sheet must be accepted by the count at the review's default threshold,
// whatever the drawing lays on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "autocount/auto_count.hpp"
#include "autocount/page_maps.hpp"
#include "autocount/scan_zoom.hpp"
#include "mupdf_wrapper/mupdf_doc.hpp"
#include "support/command_fixture.hpp"
#include "support/count_scores.hpp"
#include "support/hvac_sheet.hpp"

namespace brev {
namespace {

namespace ac = brev::autocount;
namespace hvac = testing::hvac;
namespace plans = testing::plans;
using testing::CommandFixture;

constexpr float kZoom = 3;
constexpr float kAccept = 0.78f;

struct Framed {
    const char* what;
    std::vector<hvac::Item> copies;  // the first is framed
    float side;                      // of the framing box, points
};

// The best plain correlation about each copy's centre, and the best anywhere
// else on the sheet.
struct Plain {
    std::vector<float> on_copy;
    float elsewhere = -1.0f;
};

Plain plain_correlation(const std::string& pdf, const Framed& f) {
    Plain out;
    out.on_copy.assign(f.copies.size(), -1.0f);
    auto doc = MuPdfDoc::open(pdf);
    EXPECT_TRUE(doc);
    if (!doc) return out;
    const plans::Extent e = hvac::framed_box(f.copies.front(), f.side);
    const float width = (e.x1 - e.x0) * kZoom, height = (e.y1 - e.y0) * kZoom;
    const float scan = ac::initial_scan_zoom(width, height, kZoom);
    auto image = (*doc)->render_page_rgba(0, scan);
    EXPECT_TRUE(image) << image.error().display();
    if (!image) return out;
    const ac::GrayImage page = ac::page_luma(*image);
    auto box = ac::sample_box(e.x0 * kZoom, e.y0 * kZoom, width, height, kZoom, scan, page.width, page.height);
    EXPECT_TRUE(box) << box.error().display();
    if (!box) return out;
    const ac::GrayImage sample = ac::crop_gray_region(page, *box);
    const cv::Mat p(static_cast<int>(page.height), static_cast<int>(page.width), CV_8UC1,
                    const_cast<std::uint8_t*>(page.pixels.data()));
    const cv::Mat t(static_cast<int>(sample.height), static_cast<int>(sample.width), CV_8UC1,
                    const_cast<std::uint8_t*>(sample.pixels.data()));
    cv::Mat result;
    cv::matchTemplate(p, t, result, cv::TM_CCOEFF_NORMED);
    // A place is a copy's when the template's centre lies within half the
    // framing box of it, and far from every copy beyond a whole box.
    const float half = f.side / 2;
    for (int r = 0; r < result.rows; ++r)
        for (int c = 0; c < result.cols; ++c) {
            const float v = result.at<float>(r, c);
            if (!std::isfinite(v)) continue;
            const float x = (static_cast<float>(c) + static_cast<float>(t.cols) / 2) / scan;
            const float y = (static_cast<float>(r) + static_cast<float>(t.rows) / 2) / scan;
            bool near_any = false;
            for (std::size_t i = 0; i < f.copies.size(); ++i) {
                const float dx = std::abs(x - f.copies[i].x), dy = std::abs(y - f.copies[i].y);
                if (dx <= half && dy <= half) out.on_copy[i] = std::max(out.on_copy[i], v);
                near_any = near_any || (dx <= f.side && dy <= f.side);
            }
            if (!near_any) out.elsewhere = std::max(out.elsewhere, v);
        }
    return out;
}

class AutoCountPlainCorrelation : public CommandFixture {
protected:
    // The best answered score on each copy, or -1 where none was answered.
    std::vector<float> counted(const std::string& pdf, const Framed& f) {
        ok("open_file", {{"id", "sheet"}, {"path", pdf}});
        const plans::Extent e = hvac::framed_box(f.copies.front(), f.side);
        const Json answer = ok("detect_count_candidates", {{"id", "sheet"},
                                                           {"pageIdx", 0},
                                                           {"x", e.x0 * kZoom},
                                                           {"y", e.y0 * kZoom},
                                                           {"width", (e.x1 - e.x0) * kZoom},
                                                           {"height", (e.y1 - e.y0) * kZoom},
                                                           {"zoom", kZoom},
                                                           {"minScore", 0.62}});
        return hvac::scores_on(answer, f.copies, kZoom);
    }
};

// A sheet of a real one's kinds of clutter on thermostats and keynotes, with
// the letter alone, tags, fittings and keynotes of other numbers around them.
hvac::Sheet cluttered_sheet() {
    hvac::SheetOptions o;
    o.width = 1224;
    o.height = 792;
    o.thermostats = 6;
    o.lone_letters = 12;
    o.tags = 12;
    o.fittings = 12;
    o.words = 30;
    o.ducts = 4;
    o.walls = 2;
    o.notes = false;
    o = hvac::with_real_sheet_cases(o);
    o.stacked_pairs = 1;
    o.side_pairs = 1;
    o.near_blank = 0;
    return hvac::hvac_sheet(56, o);
}

// Framed first where a user frames it: in the clear, or with the drawing's
// leader or a neighbour's circle touching it.
std::vector<hvac::Item> framed_on(std::vector<hvac::Item> copies, const hvac::Item& at) {
    std::iter_swap(copies.begin(), std::find_if(copies.begin(), copies.end(),
                                                [&](const hvac::Item& c) { return c.x == at.x && c.y == at.y; }));
    return copies;
}

enum class Framing { Thermostat, ThermostatWithLeader, ThermostatWithCircle, Keynote };

Framed framing(const hvac::Sheet& sheet, Framing f) {
    switch (f) {
        case Framing::Thermostat: return {"thermostat", sheet.thermostats, hvac::kFrameSide};
        case Framing::ThermostatWithLeader:
            return {"thermostat framed with a leader on it", framed_on(sheet.thermostats, sheet.cluttered[0]),
                    hvac::kFrameSide};
        case Framing::ThermostatWithCircle:
            return {"thermostat framed with a circle touching it", framed_on(sheet.thermostats, sheet.cluttered[2]),
                    hvac::kFrameSide};
        case Framing::Keynote: return {"keynote", sheet.keynotes, hvac::kKeynoteFrame};
    }
    return {"", {}, 0};
}

// One framing per test, so that each stays short on a loaded machine.
class AutoCountPlainCorrelationOf : public AutoCountPlainCorrelation, public ::testing::WithParamInterface<Framing> {};

TEST_P(AutoCountPlainCorrelationOf, EveryCopyItRanksFirstIsAccepted) {
    const hvac::Sheet sheet = cluttered_sheet();
    const auto pdf = (temp_ / "sheet.pdf").string();
    std::string error_text;
    ASSERT_TRUE(plans::write_plan_pdf(sheet.plan, pdf, &error_text)) << error_text;
    const Framed f = framing(sheet, GetParam());
    const Plain plain = plain_correlation(pdf, f);
    const std::vector<float> scores = counted(pdf, f);
    std::size_t required = 0;
    for (std::size_t i = 0; i < f.copies.size(); ++i) {
        if (!(plain.on_copy[i] > plain.elsewhere)) continue;
        ++required;
        EXPECT_GE(scores[i], kAccept) << f.what << " at " << f.copies[i].x << "," << f.copies[i].y
                                      << ": plain correlation " << plain.on_copy[i] << ", best elsewhere "
                                      << plain.elsewhere;
    }
    // The framed copy and at least one other: the property must be about
    // something.
    EXPECT_GE(required, 2u) << f.what << ", best elsewhere " << plain.elsewhere;
}

INSTANTIATE_TEST_SUITE_P(Framings, AutoCountPlainCorrelationOf,
                         ::testing::Values(Framing::Thermostat, Framing::ThermostatWithLeader,
                                           Framing::ThermostatWithCircle, Framing::Keynote));

}  // namespace
}  // namespace brev
