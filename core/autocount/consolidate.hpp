#pragma once
// Merges the duplicate finds of one symbol (several passes, rotations,
// scales, neighbouring positions) into clusters and accepts the best.
#include <vector>

#include "autocount/matches.hpp"

namespace brev::autocount {

inline constexpr std::size_t kConsolidationInputs = 8000;
// Clusters kept for verification; the answer itself holds at most
// kMaxAnswer, the best.
inline constexpr std::size_t kMaxCandidates = 1000;
inline constexpr std::size_t kMaxAnswer = 180;

// The threshold consolidation is given for a requested minimum score.
float consolidation_threshold(float min_score);

// Accepted clusters, best first, each as its best member's box with the
// cluster score.
std::vector<RawMatch> consolidate_candidates(std::vector<RawMatch> verified, float threshold);

}  // namespace brev::autocount
