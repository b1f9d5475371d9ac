#include "autocount/own_ink.hpp"

#include <algorithm>
#include <opencv2/imgproc.hpp>

namespace brev::autocount {
namespace {

// A template pixel is one of the sample's strokes when darker than half way
// from paper to its darkest; a page pixel within the reach stands for it when
// darker than half way too (the reach takes the darkest pixel about it, so a
// thin stroke that falls across two pixels still counts).
constexpr double kStrokeShare = 0.5;
constexpr double kPageShare = 0.5;

}  // namespace

OwnInk own_ink(const cv::Mat& templ) {
    double darkest = 0, paper = 0;
    cv::minMaxLoc(templ, &darkest, &paper);
    OwnInk out;
    const double span = paper - darkest;
    const double stroke = paper - kStrokeShare * span;
    out.page_level = static_cast<int>(paper - kPageShare * span);
    for (int r = 0; r < templ.rows; ++r) {
        const std::uint8_t* row = templ.ptr<std::uint8_t>(r);
        for (int c = 0; c < templ.cols; ++c)
            if (row[c] < stroke) out.strokes.emplace_back(c, r);
    }
    return out;
}

cv::Mat ink_reach(const cv::Mat& page, int pixels) {
    cv::Mat out;
    const int side = 2 * pixels + 1;
    cv::erode(page, out, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(side, side)), cv::Point(-1, -1), 1,
              cv::BORDER_REPLICATE);
    return out;
}

float missing_share(const cv::Mat& reach, const OwnInk& ink, cv::Point at) {
    if (ink.strokes.empty()) return 0.0f;
    std::size_t missing = 0;
    for (const cv::Point& p : ink.strokes) {
        const int r = at.y + p.y, c = at.x + p.x;
        if (r < 0 || c < 0 || r >= reach.rows || c >= reach.cols || reach.at<std::uint8_t>(r, c) >= ink.page_level)
            ++missing;
    }
    return static_cast<float>(missing) / static_cast<float>(ink.strokes.size());
}

}  // namespace brev::autocount
