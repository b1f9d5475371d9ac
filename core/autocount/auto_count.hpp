#pragma once
// The matcher behind the count command: page maps, the three matching
// passes, chamfer verification, consolidation, and the way back to the
// interface's pixels.
#include <vector>

#include "autocount/matches.hpp"
#include "autocount/page_maps.hpp"
#include "autocount/verify.hpp"
#include "common/app_error.hpp"

namespace brev::autocount {

// The sample region (interface pixels at `zoom`) in scan pixels, clipped to
// the page. Fails when it is outside the page, too small to match, or more
// than a tenth of the page.
AppResult<PixelBox> sample_box(float x, float y, float width, float height, float zoom, float scan_zoom,
                               std::size_t page_width, std::size_t page_height);

// Boxes back from scan pixels by `factor` (zoom / scan zoom), order kept.
std::vector<CountCandidate> scale_match_candidates(std::vector<RawMatch> matches, float factor);

// The candidates the scan finds, in scan pixels, best first: for candidates
// `verified_later` at the framed zoom, the coarse-to-fine search of every
// place that may hold a copy; else the three passes over the scan image,
// the shape check and consolidation, whose scores are the answer's.
AppResult<std::vector<RawMatch>> find_candidates(const RgbaImage& image, float x, float y, float width, float height,
                                                 float zoom, float scan_zoom, float min_score,
                                                 bool verified_later = false);

// The found candidates in interface pixels. With `full`, each is verified at
// the framed zoom (verification_zoom) and carries that score; without, the
// scan's own cluster score.
AppResult<std::vector<CountCandidate>> auto_count_symbols(const RgbaImage& image, float x, float y, float width,
                                                          float height, float zoom, float scan_zoom, float min_score,
                                                          const RegionRenderer* full = nullptr);

}  // namespace brev::autocount
