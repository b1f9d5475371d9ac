// Shape verification of raw matches by chamfer distance.
#include <gtest/gtest.h>

#include "autocount/chamfer.hpp"
#include "autocount/page_maps.hpp"
#include "support/autocount_fixtures.hpp"

namespace brev::autocount {
namespace {

namespace plans = testing::plans;

TEST(AutoCountChamfer, DistanceMapCountsThreePerStepAndFourPerDiagonal) {
    std::vector<std::uint8_t> mask(5 * 5, 0);
    // The only edge pixel sits in the centre, at column 2, row 2.
    mask[2 * 5 + 2] = 255;
    const auto d = chamfer_distance_map(mask.data(), 5, 5);
    EXPECT_EQ(d[2 * 5 + 2], 0);
    EXPECT_EQ(d[2 * 5 + 3], 3);
    EXPECT_EQ(d[1 * 5 + 3], 4);
    EXPECT_EQ(d[2 * 5 + 4], 6);
    // The corner is two diagonal steps away, 4 + 4 = 8. The pixel beside it is one column and two
    // rows from the centre, so one diagonal and one straight step give 4 + 3 = 7.
    EXPECT_EQ(d[0], 8);
    EXPECT_EQ(d[0 * 5 + 1], 7);

    // With no edge anywhere there is nothing to measure to, and each pixel must keep the far
    // value.
    const std::vector<std::uint8_t> empty(12, 0);
    for (std::uint16_t v : chamfer_distance_map(empty.data(), 4, 3)) EXPECT_EQ(v, kChamferFar);
}

TEST(AutoCountChamfer, SubsamplingKeepsTheFirstAndEveryKthPoint) {
    std::vector<EdgePoint> points;
    for (std::uint32_t i = 0; i < 10; ++i) points.emplace_back(i, 0);
    const auto kept = subsample_points(points, 3);
    // Indices 0, 3, 6 and 9 remain. Ten points at step 3 give four, so the count rounds up; step 1
    // keeps the list whole.
    ASSERT_EQ(kept.size(), 4u);
    EXPECT_EQ(kept[1].first, 3u);
    EXPECT_EQ(kept[3].first, 9u);
    EXPECT_EQ(subsample_points(points, 1).size(), 10u);
}

TEST(AutoCountChamfer, ToleranceCapPenaltyAndAcceptanceFollowTheirFormulas) {
    struct Tol {
        std::uint64_t side;
        float units;
        std::uint32_t cap;
    };
    // The second side is 30 longer, so the shorter one decides. Sides 10 and 5 share 4.2 units,
    // which shows a lower bound. The cap is the units rounded to the nearest whole number: 6.6
    // gives 7, 16.5 gives 17 and 4.2 gives 4.
    for (const Tol t : {Tol{20, 6.6f, 7}, Tol{100, 16.5f, 17}, Tol{10, 4.2f, 4}, Tol{5, 4.2f, 4}}) {
        const auto tol = chamfer_tolerance(t.side, t.side + 30);
        EXPECT_NEAR(tol.units, t.units, 1e-5f) << t.side;
        EXPECT_EQ(tol.cap, t.cap) << t.side;
    }
    // Up to 1.45 times the reference count nothing is taken off, at 3 times the factor is 0.752,
    // and at 100 times it rests on 0.45.
    EXPECT_EQ(density_penalty(145, 100), 1.0f);
    EXPECT_NEAR(density_penalty(300, 100), 0.752f, 1e-5f);
    EXPECT_EQ(density_penalty(10000, 100), 0.45f);
    EXPECT_NEAR(chamfer_acceptance(0.3f), 0.46f, 1e-6f);
    EXPECT_NEAR(chamfer_acceptance(0.6f), 0.55f, 1e-6f);
    EXPECT_NEAR(chamfer_acceptance(0.9f), 0.68f, 1e-6f);
}

// Edge map of a page holding the target symbol twice, 1 px per point.
struct EdgePage {
    GrayImage edges;
    PixelBox sample;  // around the first symbol
    RawMatch copy;    // the second symbol's box, same size as the sample
};

// At scale 1 a plan point is one pixel, and the two symbols differ only by a shift of 150 whole
// pixels, so their edges should coincide exactly. The copy enters with a matching score of 0.8,
// which the tests below build their expectations on.
EdgePage edge_page(std::vector<plans::Hatch> hatches = {}) {
    plans::Plan plan;
    plan.width = 300;
    plan.height = 120;
    plan.symbols = {{plans::Target, 50, 40, 0}, {plans::Target, 200, 40, 0}};
    plan.hatches = std::move(hatches);
    EdgePage p;
    p.edges = sobel_edge_map(page_luma(testing::draw_plan_pixels(plan, 1.0f)));
    p.sample = testing::symbol_box(plan.symbols[0], 1.0f, 1.0f);
    const PixelBox copy = testing::symbol_box(plan.symbols[1], 1.0f, 1.0f);
    p.copy = {copy.col, copy.row, copy.width, copy.height, 0.8f};
    return p;
}

TEST(AutoCountChamfer, PerfectOverlapBlendsTheMatchingScoreWithAFullShapeScore) {
    const EdgePage p = edge_page();
    const auto out = verify_candidates_chamfer({p.copy}, p.edges, p.sample, 0.62f);
    ASSERT_EQ(out.size(), 1u);
    // The weights add up to 1: 0.46 * 0.8 = 0.368 from matching plus 0.54 for a full shape score
    // makes 0.908.
    EXPECT_NEAR(out[0].score, 0.46f * 0.8f + 0.54f, 1e-5f);
    EXPECT_EQ(out[0].x, p.copy.x);
    EXPECT_EQ(out[0].width, p.copy.width);
}

TEST(AutoCountChamfer, MatchesThatCannotBeScoredFallBackOnTheirMatchingScore) {
    const EdgePage p = edge_page();
    const std::uint64_t w = p.copy.width, h = p.copy.height;
    struct Case {
        const char* what;
        RawMatch m;
        bool kept;
        float score;
    };
    // The expected score is 0.72 of the matching score for a bad size, 0.80 * 0.72 = 0.576, and
    // 0.62 of it in the other two situations, 0.90 * 0.62 = 0.558 and 0.85 * 0.62 = 0.527. The
    // page is 300 pixels wide, so 300 - w / 2 leaves half the box outside. The score in the
    // dropped rows is not read.
    const Case cases[] = {
        {"badly sized, 0.80 kept", {100, 10, 120, 6, 0.80f}, true, 0.576f},
        {"badly sized, 0.73 dropped", {100, 10, 120, 6, 0.73f}, false, 0},
        {"past the right edge, 0.90 kept", {300 - w / 2, 10, w, h, 0.90f}, true, 0.558f},
        {"past the right edge, 0.83 dropped", {300 - w / 2, 10, w, h, 0.83f}, false, 0},
        {"no edges in the box, 0.85 kept", {95, 70, w, h, 0.85f}, true, 0.527f},
        {"no edges in the box, 0.80 dropped", {95, 70, w, h, 0.80f}, false, 0},
    };
    for (const Case& c : cases) {
        const auto out = verify_candidates_chamfer({c.m}, p.edges, p.sample, 0.62f);
        // Fatal on a wrong count, because out[0] is read next.
        ASSERT_EQ(out.size(), c.kept ? 1u : 0u) << c.what;
        if (c.kept) {
            EXPECT_NEAR(out[0].score, c.score, 1e-4f) << c.what;
        }
    }
}

TEST(AutoCountChamfer, ASampleWithoutEdgesLetsEveryMatchThroughUnchanged) {
    const EdgePage p = edge_page();
    const std::vector<RawMatch> raw{p.copy, {10, 10, 22, 18, 0.3f}, {60, 60, 30, 30, 0.9f}};
    // This sample box lies on blank paper between and below the symbols, so there is no shape to
    // compare with. Even the match at 0.3, under the 0.62 asked for, must come back.
    const auto out = verify_candidates_chamfer(raw, p.edges, {100, 75, 40, 30}, 0.62f);
    ASSERT_EQ(out.size(), raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        EXPECT_EQ(out[i].x, raw[i].x);
        EXPECT_EQ(out[i].score, raw[i].score);
    }
}

TEST(AutoCountChamfer, DenseHatchingScoresFarBelowTheRealSymbol) {
    EdgePage p = edge_page({{100, 70, 40, 32, 2.0f}});
    // Both matches start at 0.8 and have the same size, so a gap between their results can only
    // come from the shape comparison.
    const RawMatch hatch{100, 70, p.copy.width, p.copy.height, 0.8f};
    const auto out = verify_candidates_chamfer({hatch, p.copy}, p.edges, p.sample, 0.62f);
    ASSERT_FALSE(out.empty());
    // The hatch may be dropped or kept with a low score. The symbol was passed last and must be
    // last in either case.
    EXPECT_EQ(out.back().x, p.copy.x);
    if (out.size() == 2) {
        EXPECT_LT(out[0].score, out[1].score - 0.1f);
    }
}

}  // namespace
}  // namespace brev::autocount
