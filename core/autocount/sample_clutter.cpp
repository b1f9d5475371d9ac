#include "autocount/sample_clutter.hpp"

#include <algorithm>
#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

namespace brev::autocount {
namespace {

// Share of the contrast from the paper at which a pixel is ink: screened
// lines of the drawing count, so that grey hatching reaching in is found too.
constexpr double kInkShare = 0.25;
// An area the strokes close must hold this share of the largest one to be
// part of the symbol: the eye of a letter, not a gap between two lines.
constexpr double kLeastAreaShare = 0.2;
// The outline's stroke around the closed areas, as a share of the smaller
// side: a circle's or a hexagon's stroke at the framed zoom.
constexpr double kStrokeShare = 0.08;

cv::Mat wrap(GrayImage& g) {
    return cv::Mat(static_cast<int>(g.height), static_cast<int>(g.width), CV_8UC1, g.pixels.data());
}

// Labels of the components of `mask` (8-connected) that touch the border.
std::vector<char> touching_border(const cv::Mat& labels, int count) {
    std::vector<char> out(static_cast<std::size_t>(count), 0);
    const auto mark = [&](int r, int c) { out[static_cast<std::size_t>(labels.at<int>(r, c))] = 1; };
    for (int c = 0; c < labels.cols; ++c) {
        mark(0, c);
        mark(labels.rows - 1, c);
    }
    for (int r = 0; r < labels.rows; ++r) {
        mark(r, 0);
        mark(r, labels.cols - 1);
    }
    return out;
}

// The symbol's outline: the hull of the areas its strokes close, grown by a
// stroke; empty when they close none.
cv::Mat outline_area(const cv::Mat& ink) {
    cv::Mat labels, stats, centroids;
    const int count = cv::connectedComponentsWithStats(~ink, labels, stats, centroids, 4, CV_32S);
    const std::vector<char> open = touching_border(labels, count);
    int largest = 0;
    for (int i = 1; i < count; ++i)
        if (!open[static_cast<std::size_t>(i)]) largest = std::max(largest, stats.at<int>(i, cv::CC_STAT_AREA));
    if (largest == 0) return {};
    std::vector<cv::Point> points;
    for (int r = 0; r < labels.rows; ++r)
        for (int c = 0; c < labels.cols; ++c) {
            const int l = labels.at<int>(r, c);
            if (l > 0 && !open[static_cast<std::size_t>(l)] &&
                stats.at<int>(l, cv::CC_STAT_AREA) >= kLeastAreaShare * largest)
                points.emplace_back(c, r);
        }
    std::vector<cv::Point> hull;
    cv::convexHull(points, hull);
    cv::Mat area = cv::Mat::zeros(ink.size(), CV_8UC1);
    cv::fillConvexPoly(area, hull, 255);
    const int stroke = std::max(2, static_cast<int>(std::ceil(kStrokeShare * std::min(ink.rows, ink.cols))));
    cv::dilate(area, area, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * stroke + 1, 2 * stroke + 1)));
    return area;
}

}  // namespace

GrayImage without_ink_from_outside(const GrayImage& sample) {
    GrayImage out = sample;
    if (sample.width < 3 || sample.height < 3) return out;
    cv::Mat pixels = wrap(out);
    double darkest = 0, paper = 0;
    cv::minMaxLoc(pixels, &darkest, &paper);
    if (paper <= darkest) return out;
    const cv::Mat ink = pixels < paper - kInkShare * (paper - darkest);
    const cv::Mat area = outline_area(ink);
    if (area.empty()) return out;
    const cv::Mat outside = ink & ~area;
    cv::Mat labels;
    const int count = cv::connectedComponents(outside, labels, 8, CV_32S);
    std::vector<char> reaching = touching_border(labels, count);
    reaching[0] = 0;  // the symbol's area and paper
    cv::Mat clutter = cv::Mat::zeros(pixels.size(), CV_8UC1);
    for (int r = 0; r < labels.rows; ++r)
        for (int c = 0; c < labels.cols; ++c)
            if (reaching[static_cast<std::size_t>(labels.at<int>(r, c))]) clutter.at<std::uint8_t>(r, c) = 255;
    // The anti-aliased edge of a line goes with it, but never into the outline.
    cv::dilate(clutter, clutter, cv::Mat());
    pixels.setTo(cv::Scalar(paper), clutter & ~area);
    return out;
}

}  // namespace brev::autocount
