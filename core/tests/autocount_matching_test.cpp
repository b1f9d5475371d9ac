// Page maps, the matching passes and the matcher's driver, on pixels drawn
// in memory.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cmath>

#include "autocount/auto_count.hpp"
#include "autocount/coarse_scan.hpp"
#include "autocount/consolidate.hpp"
#include "autocount/own_ink.hpp"
#include "autocount/page_maps.hpp"
#include "autocount/template_match.hpp"
#include "support/autocount_fixtures.hpp"

namespace brev::autocount {
namespace {

using testing::draw_plan_pixels;
using testing::grey_image;
using testing::set_grey;
namespace plans = testing::plans;

// Rows are packed without padding, so the pixel at row r and column c is at r * w + c. The tests
// below index maps this way.
GrayImage gray_of(std::size_t w, std::size_t h, std::uint8_t v) { return {std::vector<std::uint8_t>(w * h, v), w, h}; }

TEST(AutoCountPageMaps, LumaWeighsTheChannelsAndFollowsTheStride) {
    RgbaImage image;
    image.width = 3;
    image.height = 2;
    image.stride = 16;  // 4 bytes of row padding
    image.pixels.assign(32, 0);
    const std::uint8_t px[6][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}, {10, 20, 30}, {0, 0, 0}};
    for (int i = 0; i < 6; ++i) {
        // The row offset uses the stride of 16 and not 3 * 4 = 12. Pixel 4, for example, is in row
        // 1, column 1, and starts at byte 20.
        std::uint8_t* p = image.pixels.data() + (i / 3) * 16 + (i % 3) * 4;
        p[0] = px[i][0];
        p[1] = px[i][1];
        p[2] = px[i][2];
        p[3] = 7;  // alpha is ignored
    }
    const GrayImage g = page_luma(image);
    ASSERT_EQ(g.width, 3u);
    ASSERT_EQ(g.height, 2u);
    // The weights 77, 150 and 29 add up to 256, so white stays 255 after the shift by 8. The shift
    // truncates: pure red gives 77 * 255 = 19635, which becomes 76, and the mixed pixel gives
    // 4640, which becomes 18.
    EXPECT_EQ(g.pixels, (std::vector<std::uint8_t>{76, 149, 28, 255, (77 * 10 + 150 * 20 + 29 * 30) >> 8, 0}));
}

TEST(AutoCountPageMaps, EdgeNeedsASobelMagnitudeOf72AndSkipsTheBorder) {
    // One bright pixel right of the centre gives |gx| = 2 v at the centre.
    for (const auto& [value, edge] : {std::pair<std::uint8_t, bool>{35, false}, {36, true}}) {
        GrayImage g = gray_of(5, 5, 0);
        // The pixel lies in the same row as the centre, where Sobel weighs it 2 for gx and 0 for
        // gy. 35 gives 70 and stays below the limit; 36 gives exactly 72, which already counts as
        // an edge.
        g.pixels[2 * 5 + 3] = value;
        const GrayImage e = sobel_edge_map(g);
        EXPECT_EQ(e.pixels[2 * 5 + 2], edge ? 255 : 0) << "value " << int(value);
    }
    GrayImage step = gray_of(4, 4, 0);
    // Only the last column is white. The inner pixel beside it sees the full step, while the
    // border pixels have no complete 3 x 3 neighbourhood and must stay 0.
    for (std::size_t r = 0; r < 4; ++r) step.pixels[r * 4 + 3] = 255;
    const GrayImage e = sobel_edge_map(step);
    for (std::size_t c = 0; c < 4; ++c) {
        EXPECT_EQ(e.pixels[c], 0) << "top border";
        EXPECT_EQ(e.pixels[12 + c], 0) << "bottom border";
    }
    EXPECT_EQ(e.pixels[1 * 4 + 2], 255);
    EXPECT_EQ(e.pixels[1 * 4 + 3], 0) << "right border";
    // An image two pixels wide has no inner pixel at all, so the map must come back without an
    // edge.
    EXPECT_EQ(count_nonzero(sobel_edge_map(gray_of(2, 9, 200))), 0u);
}

TEST(AutoCountPageMaps, InkLevelFollowsTheSampleMean) {
    // The pairs fit 0.88 of the mean, truncated and held within 80 to 210: 235 gives 206.8 and so
    // 206, 50 would give 44 and is raised to 80, and 255 would give 224 and is lowered to 210.
    for (const auto& [mean, level] : {std::pair<float, int>{240, 210}, {235, 206}, {200, 176}, {50, 80}, {255, 210}})
        EXPECT_EQ(ink_level(mean), level) << "mean " << mean;
    GrayImage g{{10, 175, 176, 255}, 4, 1};
    // Ink is strictly darker than the level: 175 is ink and 176 is paper. The mask holds 0 and 1
    // until binarize_mask turns the ones into 255 in place.
    GrayImage ink = threshold_ink_mask(g, 176);
    EXPECT_EQ(ink.pixels, (std::vector<std::uint8_t>{1, 1, 0, 0}));
    binarize_mask(ink);
    EXPECT_EQ(ink.pixels, (std::vector<std::uint8_t>{255, 255, 0, 0}));
}

TEST(AutoCountPageMaps, RotationTurnsTheTemplateAboutItsCentre) {
    // A 7 x 5 template with one marked pixel in the top-left corner.
    GrayImage t = gray_of(7, 5, 0);
    t.pixels[0] = 255;
    const GrayImage same = rotate_scale_mask(t, 1.0f, 0);
    EXPECT_EQ(same.pixels, t.pixels);

    const GrayImage half_turn = rotate_scale_mask(t, 1.0f, 180);
    ASSERT_GE(half_turn.width, 7u);
    ASSERT_GE(half_turn.height, 5u);
    EXPECT_EQ(count_nonzero(half_turn), 1u);
    // The mark lands in the opposite corner.
    // The mark lands in the opposite corner (the variant may be a pixel larger).
    int corner = 0;
    for (std::size_t r = half_turn.height - 2; r < half_turn.height; ++r)
        for (std::size_t c = half_turn.width - 2; c < half_turn.width; ++c)
            corner += half_turn.pixels[r * half_turn.width + c];
    // Just one pixel is nonzero, so a sum of 255 over these four pixels proves that the mark is
    // among them, wherever the rounding of the size has put it.
    EXPECT_EQ(corner, 255);

    // Quarter turns are exact: every template pixel is kept, the outer rows
    // and columns too, and the mark turns clockwise into the top-right corner.
    for (const std::int16_t angle : {90, 270}) {
        GrayImage outer = gray_of(7, 5, 0);
        for (std::size_t c = 0; c < 7; ++c) outer.pixels[c] = 255;  // the top row
        // The background value 9 does not occur in the template, which holds only 0 and 255. Any 9
        // in the result therefore marks a pixel that no template pixel reached.
        const GrayImage turned = rotate_scale_mask(outer, 1.0f, angle, 9);
        EXPECT_EQ(turned.width, 5u) << angle;
        EXPECT_EQ(turned.height, 7u) << angle;
        EXPECT_EQ(std::count(turned.pixels.begin(), turned.pixels.end(), 9), 0) << "no background, angle " << angle;
        EXPECT_EQ(std::count(turned.pixels.begin(), turned.pixels.end(), 255), 7) << "the outer row, angle " << angle;
    }
    const GrayImage quarter = rotate_scale_mask(t, 1.0f, 90, 9);
    // The turned variant is 5 pixels wide, so index 4 is the end of its first row, the top-right
    // corner.
    EXPECT_EQ(quarter.pixels[4], 255);
    EXPECT_EQ(rotate_scale_mask(t, 1.0f, 60, 9).pixels[0], 9) << "background where no template pixel maps";

    const GrayImage bigger = rotate_scale_mask(gray_of(20, 20, 255), 1.14f, 0);
    // 20 * 1.14 is 22.8, which makes a side of 23.
    EXPECT_EQ(bigger.width, 23u);
    EXPECT_EQ(bigger.height, 23u);
}

TEST(AutoCountPasses, ThresholdsAndWeightsFollowTheMinimumScore) {
    struct Case {
        float min_score, gray, mask;
    };
    // Every threshold is stricter than the minimum score it comes from, and it does not rise at
    // the same pace: from 0.5 to 0.8 the grey threshold gains only 0.16. Edge and ink share one
    // threshold, 0.04 above grey at 0.5 and 0.6 but only 0.02 above it at 0.8.
    for (const Case c : {Case{0.5f, 0.74f, 0.78f}, Case{0.8f, 0.90f, 0.92f}, Case{0.6f, 0.82f, 0.86f}}) {
        EXPECT_FLOAT_EQ(pass_settings(MatchPass::Gray, c.min_score).threshold, c.gray);
        EXPECT_FLOAT_EQ(pass_settings(MatchPass::Edge, c.min_score).threshold, c.mask);
        EXPECT_FLOAT_EQ(pass_settings(MatchPass::Ink, c.min_score).threshold, c.mask);
    }
    // Both values fit a loss of a fifth of the distance from scale 1: 1 - 0.2 * 0.12 = 0.976 and 1
    // - 0.2 * 0.14 = 0.972.
    EXPECT_FLOAT_EQ(scale_weight(0.88f), 0.976f);
    EXPECT_FLOAT_EQ(scale_weight(1.14f), 0.972f);
    EXPECT_EQ(rotation_weight(90), 1.0f);
    EXPECT_EQ(rotation_weight(60), 0.92f);
    // The weights multiply, so small losses add up: 0.95 * 0.972 * 0.92 is about 0.850, and an
    // edge weight near 0.94 brings it to 0.798.
    const float score = 0.95f * scale_weight(1.14f) * pass_settings(MatchPass::Edge, 0.6f).weight * rotation_weight(60);
    EXPECT_NEAR(score, 0.798f, 0.001f);
}

TEST(AutoCountPasses, SuppressionKeepsTheFirstOfNeighbouringPeaks) {
    const RawMatch first{100, 100, 20, 20, 0.9f};
    // For 20 px boxes the reach ends between 10 and 12 px: the peak 10 px to the right is
    // suppressed although it scores higher than the one before it, and the peak at 12 px stands.
    EXPECT_EQ(suppress_neighbours({first, {110, 103, 20, 20, 0.95f}}, 24).size(), 1u);
    EXPECT_EQ(suppress_neighbours({first, {112, 103, 20, 20, 0.95f}}, 24).size(), 2u);
    // These peaks are 50 px apart and cannot suppress each other, so the drop from 30 to 24 comes
    // from the cap given as the second argument.
    std::vector<RawMatch> apart;
    for (std::uint64_t i = 0; i < 30; ++i) apart.push_back({i * 50, 0, 20, 20, 0.9f});
    EXPECT_EQ(suppress_neighbours(apart, 24).size(), 24u);
}

// A page with the target symbol at several places, drawn at 1 px per point.
struct SymbolPage {
    plans::Plan plan;
    RgbaImage image;
    GrayImage gray;
};

SymbolPage symbol_page(std::vector<plans::Placement> symbols, float width = 420, float height = 220) {
    SymbolPage p;
    p.plan.width = width;
    p.plan.height = height;
    p.plan.symbols = std::move(symbols);
    // The steps build on each other: the image is drawn from the finished plan and the grey map is
    // taken from the image. At scale 1 a symbol's position in the plan is also its pixel position,
    // so matches can be compared with it directly.
    p.image = draw_plan_pixels(p.plan, 1.0f);
    p.gray = page_luma(p.image);
    return p;
}

TEST(AutoCountPasses, GrayPassFindsEachCopyOnceAndAnEmptyPageNone) {
    const SymbolPage page = symbol_page({{plans::Target, 60, 50, 0},
                                         {plans::Target, 200, 60, 0},
                                         {plans::Target, 330, 150, 180},
                                         {plans::Target, 100, 150, 90}});
    const PixelBox box = testing::symbol_box(page.plan.symbols[0], 1.0f, 1.0f);
    const GrayImage sample = crop_gray_region(page.gray, box);
    std::vector<RawMatch> raw;
    // The return value tells whether the pass could run, not whether it found anything; the blank
    // page below also returns true. Matches are appended to the last argument.
    ASSERT_TRUE(opencv_match_template(page.gray, sample, 0.62f, MatchPass::Gray, raw));
    for (const auto& at : page.plan.symbols) {
        // Centres are compared, not corners, because a copy turned by 90 degrees can have a box
        // with its sides swapped. A match within 3 px on both axes counts.
        const bool found = std::any_of(raw.begin(), raw.end(), [&](const RawMatch& m) {
            return std::abs(static_cast<float>(m.x) + m.width / 2.0f - at.x) <= 3 &&
                   std::abs(static_cast<float>(m.y) + m.height / 2.0f - at.y) <= 3;
        });
        EXPECT_TRUE(found) << "symbol at " << at.x << "," << at.y << " angle " << at.angle_deg;
    }
    for (const RawMatch& m : raw) {
        EXPECT_GE(m.score, 0.0f);
        EXPECT_LE(m.score, 1.0f);
    }
    // Both passes over the blank page write to this one list, so the single check at the end
    // covers grey and edge alike.
    std::vector<RawMatch> none;
    const GrayImage blank = page_luma(grey_image(420, 220, 255));
    ASSERT_TRUE(opencv_match_template(blank, sample, 0.62f, MatchPass::Gray, none));
    const GrayImage sample_edges = crop_mask_region(sobel_edge_map(page.gray), box);
    ASSERT_TRUE(opencv_match_template(sobel_edge_map(blank), sample_edges, 0.62f, MatchPass::Edge, none));
    EXPECT_TRUE(none.empty());
}

TEST(AutoCountPasses, NothingIsMatchedOnceTheRawListIsFullOrTheTemplateDoesNotFit) {
    const SymbolPage page = symbol_page({{plans::Target, 60, 50, 0}, {plans::Target, 200, 60, 0}});
    const GrayImage sample = crop_gray_region(page.gray, testing::symbol_box(page.plan.symbols[0], 1.0f, 1.0f));
    // The page does hold two copies, so an unchanged size can only mean that the full list stopped
    // the pass. Reaching the limit is a success, not an error.
    std::vector<RawMatch> full(2500, RawMatch{0, 0, 1, 1, 0.5f});
    ASSERT_TRUE(opencv_match_template(page.gray, sample, 0.62f, MatchPass::Gray, full));
    EXPECT_EQ(full.size(), 2500u);

    std::vector<RawMatch> raw;
    // A page of 36 x 36 pixels is too small for the sample. The pass must report success with no
    // matches instead of failing.
    const GrayImage small_page = crop_gray_region(page.gray, {0, 0, 36, 36});
    ASSERT_TRUE(opencv_match_template(small_page, sample, 0.62f, MatchPass::Gray, raw));
    EXPECT_TRUE(raw.empty());
}

TEST(AutoCountCoarseScan, AnglesThatTurnTheSampleIntoItselfAreNotScanned) {
    // A plus sign on white is the same at every quarter turn; an L is not.
    GrayImage plus = gray_of(15, 15, 255), ell = gray_of(15, 15, 255);
    for (std::size_t i = 2; i < 13; ++i) {
        // Row 7 and column 7 run through the middle of the 15 x 15 image, and strokes from 2 to 12
        // are centred on it, so a quarter turn maps the plus onto itself.
        plus.pixels[7 * 15 + i] = plus.pixels[i * 15 + 7] = 0;
        ell.pixels[i * 15 + 3] = ell.pixels[12 * 15 + i] = 0;
    }
    const std::vector<std::int16_t> turns = scan_angles(plus);
    for (const std::int16_t same : {90, 180, 270}) EXPECT_EQ(std::count(turns.begin(), turns.end(), same), 0) << same;
    // Angle 0 must stay in front: it is the sample itself, and the other angles are dropped for
    // repeating what is already scanned.
    EXPECT_EQ(turns.front(), 0);
    // An eighth of a turn makes the plus a diagonal cross, a different picture, so 45 has to be
    // scanned.
    EXPECT_EQ(std::count(turns.begin(), turns.end(), 45), 1);
    EXPECT_EQ(scan_angles(ell).size(), kScanAngles.size());
}

// A gate valve, 13 x 9 pixels: two triangles meeting at their tips, each
// closed by a bar; `bars` false leaves the bars out (a cross).
void draw_valve(cv::Mat& m, cv::Point at, bool turned, bool bars = true) {
    // The turn maps (x, y) to (8 - y, x). The corner (12, 8) goes to (0, 12), so no coordinate
    // becomes negative and the turned valve fills 9 x 13 pixels from `at`.
    const auto p = [&](int x, int y) { return turned ? at + cv::Point(8 - y, x) : at + cv::Point(x, y); };
    const cv::Scalar ink(0);
    if (bars) {
        cv::line(m, p(0, 0), p(0, 8), ink);
        cv::line(m, p(12, 0), p(12, 8), ink);
    }
    // The two diagonals cross at (6, 4), the centre of the upright valve; they form the sides of
    // both triangles.
    cv::line(m, p(0, 0), p(12, 8), ink);
    cv::line(m, p(0, 8), p(12, 0), ink);
}

TEST(AutoCountCoarseScan, OwnInkCountsOnlyStrokesTheSampleHasAndThePageLacks) {
    // The sample is the 13 x 9 valve with a margin of one pixel on each side, which is why the
    // valve starts at (1, 1).
    cv::Mat sample(11, 15, CV_8UC1, cv::Scalar(255));
    draw_valve(sample, {1, 1}, false);
    const OwnInk ink = own_ink(sample);
    ASSERT_FALSE(ink.strokes.empty());
    // The draw member is a plain function pointer, so the lambdas in the table must not capture
    // anything.
    const struct {
        const char* what;
        void (*draw)(cv::Mat&);
        bool lacks;
    } cases[] = {
        {"the copy", [](cv::Mat& m) { draw_valve(m, {21, 21}, false); }, false},
        {"the copy a pixel off", [](cv::Mat& m) { draw_valve(m, {22, 20}, false); }, false},
        {"the copy under hatching and a pipe",
         [](cv::Mat& m) {
             // Foreign strokes over the copy add ink but take none away, and only ink that the
             // page lacks counts against a place.
             draw_valve(m, {21, 21}, false);
             for (int x = 0; x < 60; x += 4) cv::line(m, {x, 0}, {x + 40, 60}, cv::Scalar(90));
             cv::line(m, {0, 25}, {60, 25}, cv::Scalar(0), 2);
         },
         false},
        {"a cross", [](cv::Mat& m) { draw_valve(m, {21, 21}, false, false); }, true},
        {"the pipe alone", [](cv::Mat& m) { cv::line(m, {0, 25}, {60, 25}, cv::Scalar(0), 2); }, true},
        {"paper", [](cv::Mat&) {}, true},
    };
    for (const auto& c : cases) {
        cv::Mat page(60, 60, CV_8UC1, cv::Scalar(255));
        c.draw(page);
        // The sample is laid at (20, 20), which puts its valve at (21, 21), where the cases draw
        // theirs. The reach of 1 lets page ink answer for strokes one pixel away, so the shifted
        // copy still misses nothing.
        const float missing = missing_share(ink_reach(page, 1), ink, {20, 20});
        // A cross lacks the bars, a third of the valve's strokes, less the
        // ends within a pixel of its arms: more than the tenth the scan allows.
        if (c.lacks)
            EXPECT_GT(missing, 0.12f) << c.what;
        else
            EXPECT_EQ(missing, 0.0f) << c.what;
    }
}

TEST(AutoCountCoarseScan, EveryCopyIsPlacedAmongCrowdsOfCrosses) {
    // Three thousand crosses (valves without their bars) and eighteen copies
    // crossed by their pipes, a third of them a quarter turned, and six pairs
    // stacked closer than a valve's length: more places above the scan's
    // least score than are ever verified.
    GrayImage page = gray_of(1600, 1400, 255);
    // The matrix is a view on page.pixels and owns no memory: drawing into it changes the page.
    // The vector must not be resized while it is in use. Note that cv::Mat takes rows before
    // columns, the reverse of gray_of.
    cv::Mat m(1400, 1600, CV_8UC1, page.pixels.data());
    draw_valve(m, {20, 20}, false);
    const GrayImage sample = crop_gray_region(page, {19, 19, 15, 11});
    // The grid has 77 rows of 40 crosses, 3080 in all. Steps of 17 and 19 px exceed both sides of
    // a valve, so the crosses never touch, and they end at x = 793, left of the first copy at 860.
    for (int y = 60; y < 1360; y += 17)
        for (int x = 40; x < 800; x += 19) draw_valve(m, {x, y}, (x / 19 + y / 17) % 2 == 0, false);
    struct Copy {
        cv::Point centre;
        bool turned;
    };
    std::vector<Copy> copies;
    for (int k = 0; k < 18; ++k) {
        const cv::Point at{860 + (k % 4) * 170, 80 + (k / 4) * 260};
        const bool turned = k % 3 == 0;
        draw_valve(m, at, turned);
        // The centre offset depends on the turn: (6, 4) for the 13 x 9 valve and (4, 6) for the 9
        // x 13 one.
        copies.push_back({at + (turned ? cv::Point(4, 6) : cv::Point(6, 4)), turned});
        // The pipe runs along the valve's length and sticks out at both ends. For odd k it starts
        // one pixel to the side, so it is slightly slanted and the crossing differs from copy to
        // copy.
        if (turned)
            cv::line(m, at + cv::Point(4 + k % 2, -10), at + cv::Point(4, 24), cv::Scalar(0));
        else
            cv::line(m, at + cv::Point(-10, 4 + k % 2), at + cv::Point(24, 4), cv::Scalar(0));
    }
    for (int k = 0; k < 6; ++k) {  // stacked pairs: one under the other, or side by side when turned
        const bool turned = k % 2 == 1;
        const cv::Point at{900 + (k % 3) * 210, 1240 + (k / 3) * 60};
        // A valve is 9 px across, so steps of 7 and 8 px make the two of a pair overlap by a row
        // or column or two. They remain separate copies and both must be placed.
        const cv::Point step = turned ? cv::Point(8, 0) : cv::Point(0, 7);
        for (int i = 0; i < 2; ++i) {
            draw_valve(m, at + i * step, turned);
            copies.push_back({at + i * step + (turned ? cv::Point(4, 6) : cv::Point(6, 4)), turned});
        }
    }
    auto found = coarse_to_fine(page, sample, 0.4f);
    ASSERT_TRUE(found) << found.error().display();
    // Were there no more finds than the 30 copies, the crowd would put no pressure on the ranking
    // and the checks below would prove little.
    ASSERT_GT(found->size(), copies.size());
    // Only the first kMaxCandidates places are searched, since a copy ranked behind them is never
    // verified and is as good as lost.
    const std::size_t verified = std::min(found->size(), kMaxCandidates);
    std::vector<std::size_t> place_of;
    for (const Copy& c : copies) {
        // The value `verified` is one past the last place searched and stands for not found. The
        // loop stops at the first match, so the best-ranked place is taken.
        std::size_t at = verified;
        for (std::size_t i = 0; i < verified && at == verified; ++i) {
            const RawMatch& r = (*found)[i];
            // The halves are whole numbers, 13 / 2 = 6 and 9 / 2 = 4, as in the stored centres.
            // The casts to int let the differences below become negative.
            const int cx = static_cast<int>(r.x + r.width / 2), cy = static_cast<int>(r.y + r.height / 2);
            if (std::abs(cx - c.centre.x) <= 2 && std::abs(cy - c.centre.y) <= 2) at = i;
        }
        EXPECT_LT(at, verified) << "copy at " << c.centre.x << ", " << c.centre.y << (c.turned ? " turned" : "");
        place_of.push_back(at);
    }
    std::vector<std::size_t> distinct = place_of;
    // std::unique removes only neighbouring equals, hence the sort. If two copies shared a place,
    // the count would fall short of the number of copies, so each copy needs a find of its own.
    std::sort(distinct.begin(), distinct.end());
    EXPECT_EQ(std::unique(distinct.begin(), distinct.end()) - distinct.begin(),
              static_cast<std::ptrdiff_t>(copies.size()));
}

TEST(AutoCountDriver, SampleBoxIsScaledRoundedAndClippedToThePage) {
    // zoom 3 to scan zoom 1.5 halves every value.
    auto box = sample_box(41, 20.6f, 60, 40, 3, 1.5f, 200, 100);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->col, 21u);  // 20.5 rounds away from zero
    EXPECT_EQ(box->row, 10u);
    // The size is scaled on its own, 60 to 30 and 40 to 20. The row above rounds down, from 10.3
    // to 10.
    EXPECT_EQ(box->width, 30u);
    EXPECT_EQ(box->height, 20u);

    auto clipped = sample_box(-20, 380, 60, 60, 2, 1, 200, 200);  // (-10, 190, 30 x 30) in scan pixels
    ASSERT_TRUE(clipped);
    // Clipping moves the edges and not the whole box: the 10 px left of the page are cut from the
    // width, 30 to 20, and the 20 px below it from the height, 30 to 10.
    EXPECT_EQ(clipped->col, 0u);
    EXPECT_EQ(clipped->row, 190u);
    EXPECT_EQ(clipped->width, 20u);
    EXPECT_EQ(clipped->height, 10u);
}

TEST(AutoCountDriver, RefusesSamplesThatCannotBeMatched) {
    const RgbaImage page = grey_image(200, 100, 255);
    struct Case {
        const char* what;
        float x, y, w, h;
        const char* error;
    };
    // The page is uniform, so every box lacks contrast; a case that reports its size or position
    // shows that this is checked first. The page has 20000 pixels: 50 x 40 is exactly a tenth and
    // gets as far as the contrast check, while 50 x 41 = 2050 is too large.
    const Case cases[] = {
        {"5 x 40", 10, 10, 5, 40, "Validation error: Sample box is too small for auto count matching"},
        {"clipped to 5", 195, 10, 40, 40, "Validation error: Sample box is too small for auto count matching"},
        {"left of the page", -50, 10, 40, 40,
         "Validation error: Auto count sample region is outside the grayscale image"},
        {"below the page", 10, 100, 40, 40,
         "Validation error: Auto count sample region is outside the grayscale image"},
        {"uniform paper", 10, 10, 40, 40, "Validation error: Sample does not contain enough symbol contrast"},
        {"a tenth of the page", 10, 10, 50, 40, "Validation error: Sample does not contain enough symbol contrast"},
        {"over a tenth of the page", 10, 10, 50, 41,
         "Validation error: Sample box is too large for auto count matching"},
        {"the whole page", 0, 0, 200, 100, "Validation error: Sample box is too large for auto count matching"},
    };
    for (const Case& c : cases) {
        // Both zooms are 1, so the numbers in the table are page pixels.
        auto r = auto_count_symbols(page, c.x, c.y, c.w, c.h, 1, 1, 0.62f);
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error().display(), c.error) << c.what;
    }
    EXPECT_EQ(auto_count_symbols(RgbaImage{}, 0, 0, 10, 10, 1, 1, 0.6f).error().display(),
              "Validation error: Rendered page is empty");
}

TEST(AutoCountDriver, ASampleNeedsInkOverTwoHundredthsOfItsBox) {
    // A 40 x 40 sample on white paper: 32 dark pixels are 2 % of it, 31 are a
    // speck, although its grey contrast is far above the least (variance 8).
    for (const auto& [dark, enough] : {std::pair<std::uint32_t, bool>{32, true}, {31, false}}) {
        RgbaImage page = grey_image(200, 100, 255);
        // The dark pixels fill rows of 8 from (20, 20), inside the framed box from 10 to 49. 32
        // make four full rows, and 31 leave the last one a pixel short.
        for (std::uint32_t i = 0; i < dark; ++i) set_grey(page, 20 + i % 8, 20 + i / 8, 0);
        auto r = auto_count_symbols(page, 10, 10, 40, 40, 1, 1, 0.62f);
        if (enough) {
            EXPECT_TRUE(r) << r.error().display();
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().detail(), "Sample does not contain enough symbol contrast");
        }
    }
}

TEST(AutoCountDriver, CandidatesAreScaledBackToInterfacePixels) {
    // The factor is the interface zoom over the scan zoom, here 2. It applies to position and size
    // alike, so the centre follows as 240 + 40 / 2 = 260, and the score stays as it was.
    const auto out = scale_match_candidates({{120, 80, 20, 20, 0.9f}}, 3.0f / 1.5f);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].bbox.x, 240);
    EXPECT_EQ(out[0].bbox.y, 160);
    EXPECT_EQ(out[0].bbox.width, 40);
    EXPECT_EQ(out[0].bbox.height, 40);
    EXPECT_EQ(out[0].center.x, 260);
    EXPECT_EQ(out[0].center.y, 180);
    EXPECT_EQ(out[0].score, 0.9f);
}

TEST(AutoCountDriver, FindsTheFramedSymbolAndNotItsLookAlikes) {
    // 6 x 5 cells: every kind of look-alike twice, labels, hatches and walls
    // beside six copies.
    plans::ClutterOptions o;
    o.width = 560;
    o.height = 480;
    o.targets = 6;
    o.lookalikes_each = 2;
    o.labels = 6;
    o.hatches = 3;
    o.walls = 3;
    const plans::Plan plan = plans::cluttered_plan(7, o);
    // The same plan is drawn and matched at two scan zooms while the framed box stays in zoom 3
    // pixels, so a wrong conversion between the two would show as missed symbols.
    for (const float scan_zoom : {1.0f, 1.75f}) {
        const RgbaImage image = draw_plan_pixels(plan, scan_zoom);
        const plans::Extent e = plans::symbol_extent(plan.symbols.front());
        // Framed at zoom 3, matched at the scan zoom.
        auto r = auto_count_symbols(image, (e.x0 - 1) * 3, (e.y0 - 1) * 3, (e.x1 - e.x0 + 2) * 3, (e.y1 - e.y0 + 2) * 3,
                                    3, scan_zoom, 0.62f);
        ASSERT_TRUE(r) << r.error().display();
        std::vector<plans::PointF> centres;
        // Results come back in zoom 3 pixels; dividing by 3 returns them to plan points, the unit
        // of the symbol positions they are scored against.
        for (const auto& c : *r)
            if (c.score >= 0.78f) centres.push_back({c.center.x / 3, c.center.y / 3});
        const auto score = plans::score_centres(centres, plan.of_kind(plans::Target), 4);
        // Both counts are needed: hits equal to the targets means that no copy is missed, and
        // candidates equal to the targets means that no look-alike or second find of the same copy
        // slipped in.
        EXPECT_EQ(score.hits, o.targets) << "scan zoom " << scan_zoom;
        EXPECT_EQ(score.candidates, o.targets) << "scan zoom " << scan_zoom;
    }
}

// The count of `plan` framed on its first symbol, at zoom 3 scanned at 1.
AppResult<std::vector<CountCandidate>> count_framed(const plans::Plan& plan, const RgbaImage& image) {
    // The plan must hold at least one symbol, and the first one is the sample. The frame leaves
    // one point of margin on each side, so the width and height grow by 2 before they are scaled
    // by 3.
    const plans::Extent e = plans::symbol_extent(plan.symbols.front());
    return auto_count_symbols(image, (e.x0 - 1) * 3, (e.y0 - 1) * 3, (e.x1 - e.x0 + 2) * 3, (e.y1 - e.y0 + 2) * 3, 3,
                              1.0f, 0.62f);
}

TEST(AutoCountDriver, ParallelAndSerialCountsAnswerTheSameBytes) {
    // 7 x 6 cells, nearly all taken: more matches than workers, so the
    // order in which they finish could show.
    plans::ClutterOptions busy;
    busy.cell = 56;
    busy.width = 56 * 8;
    busy.height = 56 * 7;
    busy.targets = 26;
    busy.lookalikes_each = 3;
    busy.labels = 4;
    busy.hatches = 2;
    plans::ClutterOptions turned = busy;
    // Copies at several angles, 60 degrees among them, give finds from more than the upright scan,
    // which widens what the two runs have to agree on.
    turned.target_angles = {0, 90, 180, 60};
    plans::ClutterOptions touching = busy;
    touching.walls_touch_targets = true;
    const plans::Plan cases[] = {plans::cluttered_plan(21, busy), plans::cluttered_plan(22, turned),
                                 plans::cluttered_plan(23, touching)};
    // An arena of one slot keeps the parallel loops started inside it on a single thread, which
    // gives the serial run without a switch in the matcher.
    tbb::task_arena one_worker(1);
    for (const plans::Plan& plan : cases) {
        const RgbaImage image = draw_plan_pixels(plan, 1.0f);
        auto parallel = count_framed(plan, image);
        ASSERT_TRUE(parallel) << parallel.error().display();
        // The result starts as a failure, so the check after execute fails unless the lambda has
        // really stored an answer.
        AppResult<std::vector<CountCandidate>> serial = fail(AppError::internal("not run"));
        one_worker.execute([&] { serial = count_framed(plan, image); });
        ASSERT_TRUE(serial) << serial.error().display();
        // Two empty answers would be equal as well, so a minimum number of matches is demanded
        // first. The index in the message works because the loop takes each plan by reference.
        EXPECT_GE(parallel->size(), 20u) << "the plan must give matches to compare, plan " << (&plan - cases);
        // Comparing the text covers the order of the candidates as well as their values, so a
        // result that depends on which worker finishes first would fail here.
        EXPECT_EQ(to_json_text(candidates_json(*parallel)), to_json_text(candidates_json(*serial)));
    }
}

TEST(AutoCountDriver, OfFourHundredCopiesOnOneSheetAnswersTheBest180) {
    plans::ClutterOptions o;
    o.cell = 52;
    o.width = 52 * 23;
    o.height = 52 * 21;  // 22 x 20 cells
    o.targets = 400;
    o.lookalikes_each = 5;
    o.labels = 10;
    o.hatches = 0;
    o.walls = 4;
    const plans::Plan plan = plans::cluttered_plan(400, o);
    auto r = count_framed(plan, draw_plan_pixels(plan, 1.0f));
    ASSERT_TRUE(r) << r.error().display();
    // Weak finds are left out of the scoring only; the size check below counts the whole answer.
    std::vector<plans::PointF> centres;
    for (const auto& c : *r)
        if (c.score >= 0.78f) centres.push_back({c.center.x / 3, c.center.y / 3});
    // The answer holds the best 180, and those are copies.
    EXPECT_EQ(r->size(), 180u);
    const auto score = plans::score_in_extents(centres, plan.of_kind(plans::Target));
    // 171 is 95 % of the 180 answers, and the next check allows at most 9 scored finds that are
    // not copies.
    EXPECT_GE(score.hits, 171);
    EXPECT_LE(score.candidates - score.hits, 9);
}

}  // namespace
}  // namespace brev::autocount
