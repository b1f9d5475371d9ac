// The count command through the dispatcher, and the scan zoom it picks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <stdexcept>

#include "autocount/scan_zoom.hpp"
#include "mupdf_wrapper/mupdf_doc.hpp"
#include "support/autocount_plans.hpp"
#include "support/command_fixture.hpp"

namespace brev {
namespace {

namespace ac = brev::autocount;
namespace plans = testing::plans;
using testing::CommandFixture;

TEST(AutoCountScanZoom, SmallSamplesScanFinerLargeOnesAtOne) {
    struct Case {
        float w, h, zoom, expected;
    };
    // The interface zoom limits the result: a 6 x 6 sample gets 1.75 at zoom 3 but only 1.2 at
    // zoom 1.2. The limit does not go under 0.75, as the rows at zoom 0.5 show.
    for (const Case c : {Case{40, 40, 3, 1.2f}, Case{6, 6, 3, 1.75f}, Case{90, 60, 3, 1.0f}, Case{40, 40, 0.5f, 0.75f},
                         Case{4, 4, 0.5f, 0.75f}, Case{6, 6, 1.2f, 1.2f}})
        EXPECT_NEAR(ac::initial_scan_zoom(c.w, c.h, c.zoom), c.expected, 1e-5f)
            << c.w << "x" << c.h << " at " << c.zoom;
}

TEST(AutoCountScanZoom, LargePagesAreKeptWithinThePixelBudget) {
    const auto keep = ac::apply_pixel_budget({0, 0, 2000, 3000}, 1.0f);
    EXPECT_FALSE(keep.reduced);
    EXPECT_EQ(keep.zoom, 1.0f);

    // 12 million pixels come down to 8 million: the zoom is the square root of 8 / 12, or 0.8165.
    // The estimate still reports the size before the reduction.
    const auto reduced = ac::apply_pixel_budget({0, 0, 3000, 4000}, 1.0f);
    EXPECT_TRUE(reduced.reduced);
    EXPECT_NEAR(reduced.zoom, 0.8165f, 1e-4f);
    EXPECT_EQ(format_fixed(reduced.zoom, 2), "0.82");
    EXPECT_EQ(reduced.estimated_pixels, 12000000.0f);

    // 100 million pixels would need a zoom of about 0.28 to reach 8 million, so the floor of 0.65
    // wins and the page stays over the budget. fit_render_limits deals with such pages.
    EXPECT_EQ(ac::apply_pixel_budget({0, 0, 10000, 10000}, 1.0f).zoom, 0.65f);
}

TEST(AutoCountScanZoom, ZoomIsLoweredFurtherUntilTheRenderFits) {
    const PageBounds letter{0, 0, 612, 792};
    EXPECT_EQ(ac::fit_render_limits(letter, 1.75f), 1.75f);

    // Past the budget's floor: 30000 points wide is 19500 pixels at 0.65.
    const PageBounds strip{0, 0, 30000, 400};
    ASSERT_FALSE(ac::render_fits(strip, 0.65f));
    const float z = ac::fit_render_limits(strip, 0.65f);
    EXPECT_TRUE(ac::render_fits(strip, z));
    // 0.54 still means 16200 pixels across, so this checks that the zoom is lowered no further
    // than needed.
    EXPECT_GT(z, 0.54f);

    const PageBounds sheet{0, 0, 10000, 10000};  // 42 million pixels at 0.65
    // At 6500 pixels a side the sheet is narrower than the strip that was just accepted, so here
    // the total number of pixels is what has to shrink. 0.56 corresponds to about 31 million.
    const float s = ac::fit_render_limits(sheet, 0.65f);
    EXPECT_TRUE(ac::render_fits(sheet, s));
    EXPECT_GT(s, 0.56f);
}

constexpr const char* kInvalidRegion = "Validation error: Invalid auto count sample region";

class AutoCountCommand : public CommandFixture {
protected:
    // The region is in interface pixels at the given zoom. The numbers are doubles so that a test
    // can send 1e39, which is finite in JSON but infinite once narrowed to a 32-bit float.
    Json count_args(const std::string& id, int page, double x, double y, double w, double h, double zoom = 3,
                    double min_score = 0.62) {
        return {{"id", id},   {"pageIdx", page}, {"x", x},       {"y", y},
                {"width", w}, {"height", h},     {"zoom", zoom}, {"minScore", min_score}};
    }

    // Opens a generated plan as document "plan".
    void open_plan(const plans::Plan& plan) {
        const auto path = temp_ / "plan.pdf";
        std::string error;
        ASSERT_TRUE(plans::write_plan_pdf(plan, path.string(), &error)) << error;
        ok("open_file", {{"id", "plan"}, {"path", path.string()}});
    }

    // The sample framed around a placed symbol, at zoom 3 with a point of margin.
    Json frame(const plans::Placement& p, double min_score = 0.62) {
        const plans::Extent e = plans::symbol_extent(p);
        // A symbol reaching from 100 to 120 points gives a start of (100 - 1) * 3 = 297 and a size
        // of (20 + 2) * 3 = 66.
        return count_args("plan", 0, (e.x0 - 1) * 3, (e.y0 - 1) * 3, (e.x1 - e.x0 + 2) * 3, (e.y1 - e.y0 + 2) * 3, 3,
                          min_score);
    }
};

TEST_F(AutoCountCommand, RefusesRegionsThatAreNotFiniteAndPositive) {
    struct Case {
        const char* what;
        Json args;
        std::string expected;
    };
    // No document "d" is open. The refused rows therefore show that the region is checked before
    // the document is looked up, and the last row shows that negative positions and scores get
    // past that check.
    const Case cases[] = {
        {"width 0", count_args("d", 0, 0, 0, 0, 10), kInvalidRegion},
        {"negative height", count_args("d", 0, 0, 0, 10, -1), kInvalidRegion},
        {"zoom 0", count_args("d", 0, 0, 0, 10, 10, 0), kInvalidRegion},
        {"infinite minScore", count_args("d", 0, 0, 0, 10, 10, 3, 1e39), kInvalidRegion},
        {"infinite x", count_args("d", 0, 1e39, 0, 10, 10), kInvalidRegion},
        {"negative x, y and minScore pass", count_args("d", 0, -5, -5, 10, 10, 3, -1), "Document not found: d"},
    };
    for (const Case& c : cases) EXPECT_EQ(error("detect_count_candidates", c.args), c.expected) << c.what;
    // Several keys are missing here; x is the one reported.
    EXPECT_EQ(error("detect_count_candidates", {{"id", "d"}, {"pageIdx", 0}}),
              "invalid args `x` for command `detect_count_candidates`: missing required key x");
}

TEST_F(AutoCountCommand, ReportsTheDocumentPageAndLockFailures) {
    plans::Plan plan;
    plan.symbols = {{plans::Target, 100, 100, 0}};
    open_plan(plan);
    // Page indices start at 0 and the plan has a single page.
    EXPECT_EQ(error("detect_count_candidates", count_args("plan", 5, 0, 0, 60, 60)),
              "PDF operation failed: PDF operation failed: Failed to get bounds for page 5");
    // 1900 / 3 is about 633 points, beyond the 612 point width of the page.
    EXPECT_EQ(error("detect_count_candidates", count_args("plan", 0, 1900, 10, 60, 60)),
              "Validation error: Auto count sample region is outside the grayscale image");
    // 9 / 3 leaves a sample only 3 points wide.
    EXPECT_EQ(error("detect_count_candidates", count_args("plan", 0, 10, 10, 9, 60)),
              "Validation error: Sample box is too small for auto count matching");
    // The region starts at 300 points, on blank paper well away from the symbol at 100.
    EXPECT_EQ(error("detect_count_candidates", count_args("plan", 0, 900, 900, 60, 60)),
              "Validation error: Sample does not contain enough symbol contrast");

    // A document made in memory has no path to open a second copy from.
    auto made = MuPdfDoc::create_pdf();
    ASSERT_TRUE(made);
    {
        // The copied page gives the new document real content, so the failure below comes from its
        // empty path and not from a missing page.
        auto source = (*made)->open_sibling_doc((temp_ / "plan.pdf").string());
        ASSERT_TRUE(source);
        ASSERT_TRUE((*made)->copy_page(**source, 0));
    }
    (*state_->documents.write())->emplace("made", std::shared_ptr<MuPdfDoc>(std::move(*made)));
    // The same frame that works on the plan, with only the document changed.
    Json args = frame(plan.symbols[0]);
    args["id"] = "made";
    EXPECT_EQ(error("detect_count_candidates", args), "Invalid path: AutoCount document path is empty");

    // The exception unwinds while the write guard is held, which poisons the lock. Keep this step
    // last: commands that need the document list fail from here on.
    try {
        auto poisoning = state_->documents.write();
        throw std::runtime_error("writer failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(error("detect_count_candidates", frame(plan.symbols[0])), "Failed to acquire state lock");
}

TEST_F(AutoCountCommand, RefusesZoomsAndSamplesThatFrameNoSymbol) {
    plans::Plan plan;  // a letter page, 612 x 792 points
    plan.symbols = {{plans::Target, 100, 100, 0}};
    open_plan(plan);
    struct Case {
        const char* what;
        Json args;
        std::string expected;
    };
    // The tiny zoom still describes a region of 100 points, 1e-28 / 1e-30, but the page itself
    // shrinks to far less than a pixel. At zoom 1e7 the region is an ordinary 40 x 30 points,
    // while the page would be 6.12e9 pixels wide, more than 32 bits can count.
    const Case cases[] = {
        {"an infinite zoom", count_args("plan", 0, 0, 0, 60, 60, 1e39), kInvalidRegion},
        {"a page below one pixel", count_args("plan", 0, 0, 0, 1e-28, 1e-28, 1e-30), kInvalidRegion},
        {"a page past the pixel range", count_args("plan", 0, 100e7, 100e7, 40e7, 30e7, 1e7), kInvalidRegion},
        {"the whole page", count_args("plan", 0, 0, 0, 612 * 3, 792 * 3),
         "Validation error: Sample box is too large for auto count matching"},
        {"a region of 1e9", count_args("plan", 0, 0, 0, 1e9, 1e9),
         "Validation error: Sample box is too large for auto count matching"},
    };
    for (const Case& c : cases) EXPECT_EQ(error("detect_count_candidates", c.args), c.expected) << c.what;
    // After the refusals the same open document must still answer a proper sample.
    EXPECT_TRUE(ok("detect_count_candidates", frame(plan.symbols[0])).is_array()) << "the symbol itself is counted";
}

TEST_F(AutoCountCommand, FindsEveryCopyOnAGeneratedPageAndNoLookAlike) {
    plans::ClutterOptions o;
    o.targets = 10;
    o.lookalikes_each = 2;
    o.labels = 12;
    o.hatches = 4;
    o.walls = 6;
    const plans::Plan plan = plans::cluttered_plan(11, o);
    open_plan(plan);

    // The raw answer text is kept because the number format is checked on it further down; parsing
    // would lose it.
    const CommandAnswer answer = call("detect_count_candidates", frame(plan.symbols.front()));
    ASSERT_TRUE(answer.ok) << answer.text;
    const Json list = Json::parse(answer.text);
    ASSERT_TRUE(list.is_array());

    std::vector<plans::PointF> centres;
    // Starting at 1 also makes the first comparison check that no score exceeds 1.
    float previous = 1.0f;
    for (const Json& c : list) {
        std::vector<std::string> keys;
        for (const auto& [k, v] : c.items()) keys.push_back(k);
        // The order counts as well as the names. It is not alphabetical, so Json has to keep keys
        // in the order they were written.
        EXPECT_EQ(keys, (std::vector<std::string>{"center", "bbox", "score"}));
        std::vector<std::string> bbox_keys;
        for (const auto& [k, v] : c["bbox"].items()) bbox_keys.push_back(k);
        EXPECT_EQ(bbox_keys, (std::vector<std::string>{"x", "y", "width", "height"}));
        const float score = c["score"].get<float>();
        EXPECT_GE(score, 0.0f);
        EXPECT_LE(score, previous) << "best first";
        previous = score;
        // The centre is the middle of the box, in interface pixels at zoom 3.
        EXPECT_FLOAT_EQ(c["center"]["x"].get<float>(),
                        c["bbox"]["x"].get<float>() + c["bbox"]["width"].get<float>() * 0.5f);
        // Divided by the zoom to get back to plan points, the unit in which the true centres are
        // given.
        centres.push_back({c["center"]["x"].get<float>() / 3, c["center"]["y"].get<float>() / 3});
    }
    // Within 4 interface pixels of each symbol's centre.
    const auto score = plans::score_centres(centres, plan.of_kind(plans::Target), 4.0f / 3.0f);
    // Ten hits alone would allow extra finds; ten candidates as well rule out look-alikes and
    // duplicates.
    EXPECT_EQ(score.hits, 10);
    EXPECT_EQ(score.candidates, 10) << answer.text;

    // Every number is the shortest text of a 32-bit float, whole ones with ".0".
    const std::regex number(R"([-0-9.eE+]+(?=[,}\]]))");
    // The lookahead takes only text that ends a JSON value, so the letter e inside a key such as
    // "center" is not mistaken for a number.
    int numbers = 0;
    for (auto it = std::sregex_iterator(answer.text.begin(), answer.text.end(), number); it != std::sregex_iterator();
         ++it, ++numbers) {
        const std::string text = it->str();
        // Reading the text as a float and formatting it again must reproduce it exactly; extra
        // digits or a missing ".0" would show up here.
        EXPECT_EQ(format_f32(std::strtof(text.c_str(), nullptr)), text);
    }
    // Two numbers for the centre, four for the box and one score. The total also catches a pattern
    // that matched nothing, which would let the loop pass without a single check.
    EXPECT_EQ(numbers, 7 * static_cast<int>(list.size()));
}

TEST_F(AutoCountCommand, WritesItsProgressLinesOnlyWhileVerbose) {
    plans::ClutterOptions o;
    o.targets = 3;
    o.lookalikes_each = 0;
    o.labels = 0;
    o.hatches = 0;
    o.walls = 0;
    const plans::Plan plan = plans::cluttered_plan(3, o);
    open_plan(plan);

    ::unsetenv("BREVANTILE_AUTOCOUNT_VERBOSE");
    ::testing::internal::CaptureStdout();
    ok("detect_count_candidates", frame(plan.symbols.front()));
    // The variable is removed before this run, so a value inherited from the caller's environment
    // cannot turn the lines on.
    EXPECT_EQ(::testing::internal::GetCapturedStdout().find("[AutoCount]"), std::string::npos);

    ::setenv("BREVANTILE_AUTOCOUNT_VERBOSE", "", 1);
    ::testing::internal::CaptureStdout();
    const Json found = ok("detect_count_candidates", frame(plan.symbols.front()));
    const std::string out = ::testing::internal::GetCapturedStdout();
    ::unsetenv("BREVANTILE_AUTOCOUNT_VERBOSE");
    EXPECT_NE(out.find("[AutoCount] command:start doc=plan page=0 region=("), std::string::npos) << out;
    EXPECT_NE(out.find(" input_zoom=3.00 requested_min_score=0.62 initial_scan_zoom=1.00\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[AutoCount] command:render_start page_bounds=(0.0,0.0,612.0,792.0) scan_zoom=1.00\n"),
              std::string::npos)
        << out;
    // Four bytes per pixel: 612 * 4 = 2448 per row, and 2448 * 792 = 1938816 in total. The text
    // stops before the elapsed time, which differs from run to run.
    EXPECT_NE(out.find("[AutoCount] command:render_done image=612x792 stride=2448 bytes=1938816 elapsed_ms="),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("[AutoCount] opencv:start image=612x792 sample_px=("), std::string::npos) << out;
    EXPECT_NE(out.find("[AutoCount] opencv:complete candidates="), std::string::npos) << out;
    EXPECT_NE(out.find("[AutoCount] verify:complete input="), std::string::npos) << out;
    // The logged count must agree with the number of entries in the answer.
    EXPECT_NE(out.find("[AutoCount] command:complete candidates=" + std::to_string(found.size()) + " elapsed_ms="),
              std::string::npos)
        << out;
}

}  // namespace
}  // namespace brev
