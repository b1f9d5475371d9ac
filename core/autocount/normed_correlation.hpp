#pragma once
// TM_CCOEFF_NORMED of many templates over one page: the page's grey in
// floats and the integrals of its grey and of its squares are made once and
// shared, where matchTemplate makes them again on each call and spends most
// of its time there.
#include <opencv2/core.hpp>

namespace brev::autocount {

struct PageSums {
    cv::Mat grey;  // CV_32F
    cv::Mat sum, squares;
};

// Of an 8-bit page. Throws cv::Exception as OpenCV does.
PageSums page_sums(const cv::Mat& page);

// The normalised correlation of an 8-bit `templ` at every place of the page
// into `result` (CV_32F, reused when of the right size): the plain
// correlation with the template less its mean, divided by the deviations,
// with matchTemplate's rule where a window is (nearly) one grey. Throws
// cv::Exception as OpenCV does.
void normed_correlation(const PageSums& page, const cv::Mat& templ, cv::Mat& result);

}  // namespace brev::autocount
