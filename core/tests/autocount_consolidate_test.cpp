// Merging duplicate finds into clusters and accepting the best.
#include <gtest/gtest.h>

#include "autocount/consolidate.hpp"

namespace brev::autocount {
namespace {

constexpr float kThreshold = 0.82f;  // as for minScore 0.62

TEST(AutoCountConsolidation, LoneMatchesNeedTheStrongThreshold) {
    EXPECT_TRUE(consolidate_candidates({}, kThreshold).empty());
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
    EXPECT_NEAR(consolidate_candidates(many, kThreshold)[0].score, 0.82f, 1e-5f);
}

TEST(AutoCountConsolidation, TheClusterKeepsItsBestMembersBox) {
    const auto out = consolidate_candidates(
        {{10, 10, 20, 20, 0.80f}, {14, 13, 20, 20, 0.90f}, {6, 7, 20, 20, 0.82f}}, kThreshold);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].x, 14u);
    EXPECT_EQ(out[0].y, 13u);
}

TEST(AutoCountConsolidation, CentresCloserThanHalfTheSizeJoin) {
    EXPECT_EQ(consolidate_candidates({{100, 100, 20, 20, 0.9f}, {110, 110, 20, 20, 0.9f}}, kThreshold).size(), 1u);
    EXPECT_EQ(consolidate_candidates({{100, 100, 20, 20, 0.9f}, {111, 100, 20, 20, 0.9f}}, kThreshold).size(), 2u);
    EXPECT_EQ(consolidate_candidates({{100, 100, 20, 20, 0.9f}, {100, 111, 20, 20, 0.9f}}, kThreshold).size(), 2u);
}

TEST(AutoCountConsolidation, AnswersAtMost180BestFirst) {
    std::vector<RawMatch> strong;
    for (std::uint64_t i = 0; i < 300; ++i)
        strong.push_back({(i % 20) * 40, (i / 20) * 40, 20, 20, 0.86f + 0.0004f * static_cast<float>(i)});
    const auto out = consolidate_candidates(strong, kThreshold);
    ASSERT_EQ(out.size(), 180u);
    for (std::size_t i = 1; i < out.size(); ++i) EXPECT_GE(out[i - 1].score, out[i].score);
    EXPECT_NEAR(out.back().score, 0.86f + 0.0004f * 120, 1e-5f);
}

}  // namespace
}  // namespace brev::autocount
