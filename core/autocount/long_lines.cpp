#include "autocount/long_lines.hpp"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace brev::autocount {

GrayImage without_long_lines(const GrayImage& page, std::size_t longest_stroke) {
    GrayImage out = page;
    if (page.width == 0 || page.height == 0) return out;
    const cv::Mat grey(static_cast<int>(page.height), static_cast<int>(page.width), CV_8UC1,
                       const_cast<std::uint8_t*>(page.pixels.data()));
    const int length = static_cast<int>(longest_stroke) + 1;
    // A closing of the grey along a direction is the paper a run of ink that
    // long leaves where it is darker than it; 255 less it, the run's darkness.
    cv::Mat across, down;
    cv::morphologyEx(grey, across, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(length, 1)));
    cv::morphologyEx(grey, down, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(1, length)));
    cv::Mat runs = cv::min(across, down);
    cv::Mat result(grey.size(), CV_8UC1, out.pixels.data());
    // Saturating: grey + (255 - runs).
    cv::add(grey, cv::Scalar(255) - runs, result);
    return out;
}

}  // namespace brev::autocount
