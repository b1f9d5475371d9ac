#pragma once
// Merges the duplicate finds of one symbol (several passes, rotations,
// scales, neighbouring positions) into clusters and accepts the best.
#include <vector>

#include "autocount/matches.hpp"

namespace brev::autocount {

inline constexpr std::size_t kConsolidationInputs = 8000;
inline constexpr std::size_t kMaxCandidates = 1000;

// The threshold consolidation is given for a requested minimum score.
float consolidation_threshold(float min_score);

// Whether a cluster of one find needs the strong threshold. A candidate that
// is verified later needs no support: a symbol found by one variant only is
// still a symbol.
enum class LoneMatches { NeedStrong, Kept };

// Accepted clusters, best first, each as its best member's box with the
// cluster score.
std::vector<RawMatch> consolidate_candidates(std::vector<RawMatch> verified, float threshold,
                                             LoneMatches lone = LoneMatches::NeedStrong);

}  // namespace brev::autocount
