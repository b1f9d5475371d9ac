#include "autocount/sample_check.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace brev::autocount {
namespace {

constexpr int kBins = 36;  // of 5 degrees over a half turn
// Either side of the strongest: fine hatching on the pixel grid jags by
// some fifteen degrees.
constexpr int kSpreadBins = 3;
// A line's ends and the aliasing of fine hatching add edges in other
// directions, an eighth of the whole; a letter's two strokes or a box's
// sides hold about half each, a box with its X a quarter.
constexpr float kOneWay = 0.75f;

}  // namespace

float one_direction_share(const GrayImage& sample) {
    if (sample.width < 3 || sample.height < 3) return 0.0f;
    const cv::Mat grey(static_cast<int>(sample.height), static_cast<int>(sample.width), CV_8UC1,
                       const_cast<std::uint8_t*>(sample.pixels.data()));
    cv::Mat gx, gy;
    cv::Sobel(grey, gx, CV_32F, 1, 0, 3, 1, 0, cv::BORDER_REPLICATE);
    cv::Sobel(grey, gy, CV_32F, 0, 1, 3, 1, 0, cv::BORDER_REPLICATE);
    std::array<double, kBins> strength{};
    double total = 0;
    for (int r = 0; r < grey.rows; ++r)
        for (int c = 0; c < grey.cols; ++c) {
            const float x = gx.at<float>(r, c), y = gy.at<float>(r, c);
            const double m = std::hypot(x, y);
            if (m <= 0) continue;
            double a = std::atan2(y, x);
            if (a < 0) a += CV_PI;
            const int bin = std::min(kBins - 1, static_cast<int>(a / CV_PI * kBins));
            strength[static_cast<std::size_t>(bin)] += m;
            total += m;
        }
    if (total <= 0) return 0.0f;
    double best = 0;
    for (int b = 0; b < kBins; ++b) {
        double around = 0;
        for (int d = -kSpreadBins; d <= kSpreadBins; ++d)
            around += strength[static_cast<std::size_t>((b + d + kBins) % kBins)];
        best = std::max(best, around);
    }
    return static_cast<float>(best / total);
}

bool runs_one_way(const GrayImage& sample) { return one_direction_share(sample) >= kOneWay; }

}  // namespace brev::autocount
