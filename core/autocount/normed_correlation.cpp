/*
 * Scores a template at every place of a page from sums prepared once per page. Plain correlation
 * gives the numerator, and four lookups in each integral image give the window's deviation for the
 * denominator, whatever the template's size.
 */
#include "autocount/normed_correlation.hpp"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

namespace brev::autocount {

PageSums page_sums(const cv::Mat& page) {
    PageSums out;
    page.convertTo(out.grey, CV_32F);
    cv::integral(page, out.sum, out.squares, CV_64F, CV_64F);
    return out;
}

void normed_correlation(const PageSums& page, const cv::Mat& templ, cv::Mat& result) {
    cv::Mat t;
    templ.convertTo(t, CV_32F);
    // With the template summing to zero, a window's own mean adds nothing to the correlation and
    // need not be subtracted.
    t -= cv::mean(t)[0];
    const double norm = cv::norm(t);
    cv::matchTemplate(page.grey, t, result, cv::TM_CCORR);
    const int h = t.rows, w = t.cols;
    const double n = static_cast<double>(h) * static_cast<double>(w);
    for (int r = 0; r < result.rows; ++r) {
        // Integral images have one extra row and column, so r + h stays valid at the last result
        // row.
        const double* s0 = page.sum.ptr<double>(r);
        const double* s1 = page.sum.ptr<double>(r + h);
        const double* q0 = page.squares.ptr<double>(r);
        const double* q1 = page.squares.ptr<double>(r + h);
        float* out = result.ptr<float>(r);
        for (int c = 0; c < result.cols; ++c) {
            const double sum = s1[c + w] - s1[c] - s0[c + w] + s0[c];
            const double squares = q1[c + w] - q1[c] - q0[c + w] + q0[c];
            // Rounding can take a flat window slightly below zero, which would make the root NaN.
            const double deviation = std::sqrt(std::max(squares - sum * sum / n, 0.0)) * norm;
            const double v = out[c];
            // A deviation of 0 fails both tests and scores 0, avoiding a division by zero.
            if (std::abs(v) < deviation)
                out[c] = static_cast<float>(v / deviation);
            else if (std::abs(v) < deviation * 1.125)
                out[c] = v > 0 ? 1.0f : -1.0f;
            else
                out[c] = 0.0f;
        }
    }
}

}  // namespace brev::autocount
