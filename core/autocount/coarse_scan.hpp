#pragma once
// The scan that finds candidates for verification at the framed zoom: the
// sample's grey at every angle, matched over the page at half resolution,
// each peak then placed and sized at full resolution in a small window
// around it. It only has to find every copy; the verification scores them.
#include <cstdint>
#include <vector>

#include "autocount/matches.hpp"
#include "autocount/page_maps.hpp"
#include "common/app_error.hpp"

namespace brev::autocount {

// The angles the scan turns the sample to: those of the matching passes and
// the four diagonals, less any that turn the sample into itself at an
// earlier angle (a symbol symmetric under a half turn is matched at 0 only).
std::vector<std::int16_t> scan_angles(const GrayImage& sample);

// Candidates in scan pixels, each at least `least_score` at full
// resolution: first those whose place holds the sample's strokes, then the
// rest, each best first. At most one per symbol: neighbours within about half
// a sample are merged when of the same turn's shape or centre, their angles
// noted in `angles`; a turn of another shape off the centre is a place of
// its own (of two stacked copies, each is).
AppResult<std::vector<RawMatch>> coarse_to_fine(const GrayImage& page, const GrayImage& sample, float least_score);

}  // namespace brev::autocount
