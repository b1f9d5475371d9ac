// Merging duplicate finds into clusters and accepting the best.
#include <gtest/gtest.h>

#include "autocount/consolidate.hpp"

namespace brev::autocount {
namespace {

constexpr float kThreshold = 0.82f;  // as for minScore 0.62

TEST(AutoCountConsolidation, LoneMatchesNeedTheStrongThreshold) {
    EXPECT_TRUE(consolidate_candidates({}, kThreshold).empty());
    // A lone find must clear more than kThreshold: 0.85 is above 0.82 and still refused, while
    // 0.86 passes. The cut for a cluster of one therefore lies between these two scores.
    EXPECT_TRUE(consolidate_candidates({{10, 10, 20, 20, 0.85f}}, kThreshold).empty());
    const auto kept = consolidate_candidates({{10, 10, 20, 20, 0.86f}}, kThreshold);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_NEAR(kept[0].score, 0.86f, 1e-6f);
}

TEST(AutoCountConsolidation, SupportOfSeveralFindsLiftsACluster) {
    const auto out = consolidate_candidates({{10, 10, 20, 20, 0.80f}, {12, 11, 20, 20, 0.80f}}, kThreshold);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_NEAR(out[0].score, 0.825f, 1e-6f);
    EXPECT_EQ(out[0].x, 10u) << "equal scores keep the first member's box";

    // The support bonus stops growing at six members.
    std::vector<RawMatch> many(9, RawMatch{10, 10, 20, 20, 0.70f});
    // Nine finds of 0.70 end at 0.82, a lift of 0.12, which is just enough to meet the threshold.
    EXPECT_NEAR(consolidate_candidates(many, kThreshold)[0].score, 0.82f, 1e-5f);
}

TEST(AutoCountConsolidation, TheClusterKeepsItsBestMembersBox) {
    // The best find stands in the middle of the input, so neither taking the first member nor the
    // last would give the expected box.
    const auto out =
        consolidate_candidates({{10, 10, 20, 20, 0.80f}, {14, 13, 20, 20, 0.90f}, {6, 7, 20, 20, 0.82f}}, kThreshold);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].x, 14u);
    EXPECT_EQ(out[0].y, 13u);
}

TEST(AutoCountConsolidation, CentresCloserThanHalfTheSizeJoin) {
    // The limit is per axis and inclusive: centres 10 px apart both ways join, although their
    // diagonal distance is about 14. An offset of 11 px on one axis is enough to part them.
    EXPECT_EQ(consolidate_candidates({{100, 100, 20, 20, 0.9f}, {110, 110, 20, 20, 0.9f}}, kThreshold).size(), 1u);
    EXPECT_EQ(consolidate_candidates({{100, 100, 20, 20, 0.9f}, {111, 100, 20, 20, 0.9f}}, kThreshold).size(), 2u);
    EXPECT_EQ(consolidate_candidates({{100, 100, 20, 20, 0.9f}, {100, 111, 20, 20, 0.9f}}, kThreshold).size(), 2u);
}

TEST(AutoCountConsolidation, AnswersAtMost1000BestFirst) {
    struct Case {
        std::uint64_t clusters;
        std::size_t answered;
    };
    for (const Case c : {Case{250, 250}, Case{1200, 1000}}) {
        std::vector<RawMatch> strong;
        // Boxes of 20 px on a 40 px grid cannot join, so each stays a cluster. Scores rise with i,
        // so the input arrives worst first.
        for (std::uint64_t i = 0; i < c.clusters; ++i)
            strong.push_back({(i % 40) * 40, (i / 40) * 40, 20, 20, 0.86f + 0.0001f * static_cast<float>(i)});
        const auto out = consolidate_candidates(strong, kThreshold);
        ASSERT_EQ(out.size(), c.answered) << c.clusters << " clusters";
        for (std::size_t i = 1; i < out.size(); ++i) EXPECT_GE(out[i - 1].score, out[i].score);
        // With 1200 clusters the 200 weakest drop out, and the last one answered is i = 200 with a
        // score of 0.88.
        const auto weakest_kept = static_cast<float>(c.clusters - c.answered);
        EXPECT_NEAR(out.back().score, 0.86f + 0.0001f * weakest_kept, 1e-5f) << c.clusters << " clusters";
    }
}

}  // namespace
}  // namespace brev::autocount
