#pragma once
// A first judgement of the scan's peaks, cheap enough for every one of them:
// the ink the sample has and the page lacks at the peak; peaks that lack
// none are verified first. A copy under the
// drawing's clutter still has all of its own strokes, where most places that
// merely correlate (a pipe's run, half of a symbol, a letter) lack some.
#include <opencv2/core.hpp>
#include <vector>

namespace brev::autocount {

// The sample's darkest strokes, as offsets in its template, and how dark a
// page pixel must be to stand for one of them.
struct OwnInk {
    std::vector<cv::Point> strokes;
    int page_level = 0;
};

// Of an 8-bit template on white paper.
OwnInk own_ink(const cv::Mat& templ);

// The page's darkest grey within `pixels` of every pixel, so that a stroke
// falling that far off the sample's still counts as there.
cv::Mat ink_reach(const cv::Mat& page, int pixels);

// Share of the sample's strokes that `reach` has no ink for with the
// template's top-left corner at `at`.
float missing_share(const cv::Mat& reach, const OwnInk& ink, cv::Point at);

}  // namespace brev::autocount
