/*
 * Reduces a list of scored matches to one entry per place. The list is sorted best first and cut
 * to a fixed length, then grouped greedily by nearness to each group's best box. Each group is
 * rescored from its best score, its mean and its size, and the groups are sorted again by that
 * score before acceptance, which asks more of a group with a single member.
 */
#include "autocount/consolidate.hpp"

#include <algorithm>
#include <cstdint>

#include "autocount/stage_clock.hpp"
#include "autocount/template_match.hpp"

namespace brev::autocount {
namespace {

struct MatchCluster {
    RawMatch best;  // box and score of the best member; the cluster score once scored
    std::uint64_t members = 0;
    float score_sum = 0.0f;
};

// A lone match between 0 and 1 keeps its score, since best and mean agree and support is 0.
// Members at 0.8, 0.7 and 0.6 give 0.656 + 0.126 + 0.05 = 0.832; support stops growing at six
// members.
float cluster_score(const MatchCluster& c) {
    const float mean = c.score_sum / static_cast<float>(c.members);
    const float support = std::min(0.12f, 0.025f * static_cast<float>(c.members - 1));
    return std::clamp(0.82f * c.best.score + 0.18f * mean + support, 0.0f, 1.0f);
}

std::vector<MatchCluster> cluster(const std::vector<RawMatch>& ordered) {
    std::vector<MatchCluster> clusters;
    for (RawMatch m : ordered) {
        m.angles = static_cast<std::uint16_t>(m.angles | angle_bit(m.angle));
        auto it = std::find_if(clusters.begin(), clusters.end(),
                               [&](const MatchCluster& c) { return matches_near(c.best, m); });
        if (it == clusters.end()) {
            clusters.push_back({m, 1, m.score});
            continue;
        }
        it->members += 1;
        it->score_sum += m.score;
        const std::uint16_t angles = it->best.angles | m.angles;
        if (m.score > it->best.score) it->best = m;
        // Set last because the line above may replace the whole record, angles included.
        it->best.angles = angles;
    }
    return clusters;
}

}  // namespace

// 0.6 gives 0.8; requests below 0.52 give 0.72, those above 0.68 give 0.88.
float consolidation_threshold(float min_score) { return std::min(0.88f, std::max(0.72f, min_score + 0.2f)); }

std::vector<RawMatch> consolidate_candidates(std::vector<RawMatch> verified, float threshold) {
    const StageTimer timer(Stage::Consolidation);
    if (verified.size() >= 2) sort_by_score(verified);
    // Cut after sorting, so that the lowest scores are dropped.
    if (verified.size() > kConsolidationInputs) verified.resize(kConsolidationInputs);

    std::vector<MatchCluster> clusters = cluster(verified);
    for (MatchCluster& c : clusters) c.best.score = cluster_score(c);
    std::stable_sort(clusters.begin(), clusters.end(),
                     [](const MatchCluster& a, const MatchCluster& b) { return a.best.score > b.best.score; });

    // A threshold of 0.8 asks 0.86 of a lone match and 0.72 of a larger cluster.
    const float strong = std::min(0.86f, std::max(0.66f, threshold + 0.14f));
    const float lowest = std::min(0.72f, std::max(0.50f, threshold - 0.02f));
    std::vector<RawMatch> accepted;
    for (const MatchCluster& c : clusters) {
        if (accepted.size() >= kMaxCandidates) break;
        if (c.best.score < lowest) continue;
        if (c.members == 1 && c.best.score < strong) continue;
        const bool near_accepted =
            std::any_of(accepted.begin(), accepted.end(), [&](const RawMatch& a) { return matches_near(a, c.best); });
        if (!near_accepted) accepted.push_back(c.best);
    }
    return accepted;
}

}  // namespace brev::autocount
