#include "autocount/coarse_scan.hpp"

#include <algorithm>
#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include "autocount/consolidate.hpp"
#include "autocount/normed_correlation.hpp"
#include "autocount/stage_clock.hpp"
#include "autocount/template_match.hpp"

namespace brev::autocount {
namespace {

// A turned sample that correlates this well with an earlier angle's is the
// same picture: its matches would repeat that angle's.
constexpr double kSameTurn = 0.95;
// At half resolution a copy correlates less than at full; peaks this far
// below the least score are still placed at full resolution.
constexpr float kCoarseSlack = 0.3f;
// Peaks of one angle kept after suppression: more than a sheet's copies and
// the look-alikes that come close to them.
constexpr std::size_t kPeaksPerAngle = 1200;
// Full-resolution pixels a coarse peak may sit off its copy.
constexpr int kRefineSlack = 3;

cv::Mat wrap(const GrayImage& g) {
    return cv::Mat(static_cast<int>(g.height), static_cast<int>(g.width), CV_8UC1,
                   const_cast<std::uint8_t*>(g.pixels.data()));
}

AppError opencv_failure(const cv::Exception& e) {
    return AppError::internal(std::string("OpenCV AutoCount matchTemplate: ") + e.what());
}

// Thin strokes at the scan zoom are a pixel or less wide, and how they fall
// on the pixel grid changes their grey from copy to copy; softened alike,
// page and sample correlate as the same picture wherever a copy lies.
constexpr double kSoftening = 0.9;

cv::Mat softened(const cv::Mat& m) {
    cv::Mat out;
    cv::GaussianBlur(m, out, cv::Size(5, 5), kSoftening, kSoftening, cv::BORDER_REPLICATE);
    return out;
}

GrayImage softened(const GrayImage& g) {
    GrayImage out{std::vector<std::uint8_t>(g.pixels.size()), g.width, g.height};
    cv::Mat m = wrap(out);
    cv::GaussianBlur(wrap(g), m, cv::Size(5, 5), kSoftening, kSoftening, cv::BORDER_REPLICATE);
    return out;
}

cv::Mat half_of(const cv::Mat& m) {
    cv::Mat out;
    cv::resize(m, out, cv::Size(std::max(1, (m.cols + 1) / 2), std::max(1, (m.rows + 1) / 2)), 0, 0, cv::INTER_AREA);
    return out;
}

bool matchable(const GrayImage& t) { return t.width >= 4 && t.height >= 4 && population_variance(t) >= 14.0f; }

// One score map per worker, as large as the largest any variant needs, so
// no match allocates (and faults in) a page-sized buffer of its own.
class ResultBuffers {
public:
    explicit ResultBuffers(std::size_t cells) : cells_(cells) {}
    cv::Mat map(int rows, int cols) {
        std::vector<float>& buffer = buffers_.local();
        if (buffer.size() < cells_) buffer.resize(cells_);
        return cv::Mat(rows, cols, CV_32FC1, buffer.data());
    }

private:
    std::size_t cells_;
    tbb::enumerable_thread_specific<std::vector<float>> buffers_;
};

// Cells at least `threshold` that no neighbour exceeds, best first.
std::vector<RawMatch> local_peaks(const cv::Mat& result, const cv::Mat& variant, float threshold) {
    std::vector<RawMatch> peaks;
    for (int r = 0; r < result.rows; ++r) {
        const float* row = result.ptr<float>(r);
        const float* up = r > 0 ? result.ptr<float>(r - 1) : nullptr;
        const float* down = r + 1 < result.rows ? result.ptr<float>(r + 1) : nullptr;
        for (int c = 0; c < result.cols; ++c) {
            const float v = row[c];
            if (!(v >= threshold) || !std::isfinite(v)) continue;
            bool top = true;
            for (int dc = -1; dc <= 1 && top; ++dc) {
                const int cc = c + dc;
                if (cc < 0 || cc >= result.cols) continue;
                if (up && up[cc] > v) top = false;
                if (down && down[cc] > v) top = false;
                if (dc != 0 && row[cc] > v) top = false;
            }
            if (top)
                peaks.push_back({static_cast<std::uint64_t>(c), static_cast<std::uint64_t>(r),
                                 static_cast<std::uint64_t>(variant.cols), static_cast<std::uint64_t>(variant.rows),
                                 v});
        }
    }
    sort_by_score(peaks);
    return suppress_neighbours(peaks, kPeaksPerAngle);
}

struct Turn {
    std::int16_t angle;
    std::vector<GrayImage> sizes;  // the sample at kVariantScales, full resolution
    cv::Mat coarse;                // at scale 1, half resolution
};

// Where a coarse peak's copy lies at full resolution: the best of the three
// sizes in a small window about the peak's centre.
AppResult<RawMatch> refine(const cv::Mat& page, const Turn& turn, const RawMatch& peak) {
    const float cx = (static_cast<float>(peak.x) + static_cast<float>(peak.width) * 0.5f) * 2.0f;
    const float cy = (static_cast<float>(peak.y) + static_cast<float>(peak.height) * 0.5f) * 2.0f;
    RawMatch best{0, 0, 0, 0, -1.0f, turn.angle, 1.0f};
    for (std::size_t i = 0; i < turn.sizes.size(); ++i) {
        const GrayImage& t = turn.sizes[i];
        if (!matchable(t)) continue;
        const int tw = static_cast<int>(t.width), th = static_cast<int>(t.height);
        const int x0 = std::max(0, static_cast<int>(std::lround(cx - static_cast<float>(tw) * 0.5f)) - kRefineSlack);
        const int y0 = std::max(0, static_cast<int>(std::lround(cy - static_cast<float>(th) * 0.5f)) - kRefineSlack);
        const int x1 = std::min(page.cols, x0 + tw + 2 * kRefineSlack);
        const int y1 = std::min(page.rows, y0 + th + 2 * kRefineSlack);
        if (x1 - x0 < tw || y1 - y0 < th) continue;
        double value = 0;
        cv::Point at;
        try {
            cv::Mat result;
            cv::matchTemplate(page(cv::Range(y0, y1), cv::Range(x0, x1)), wrap(t), result, cv::TM_CCOEFF_NORMED);
            cv::minMaxLoc(result, nullptr, &value, nullptr, &at);
        } catch (const cv::Exception& e) {
            return fail(opencv_failure(e));
        }
        const float score = std::isfinite(value) ? static_cast<float>(value) : -1.0f;
        if (score > best.score)
            best = {static_cast<std::uint64_t>(x0 + at.x),
                    static_cast<std::uint64_t>(y0 + at.y),
                    t.width,
                    t.height,
                    score,
                    turn.angle,
                    kVariantScales[i]};
    }
    best.angles = angle_bit(turn.angle);
    return best;
}

// Best first; a match near one kept gives it its angle instead of a place.
std::vector<RawMatch> one_per_symbol(std::vector<RawMatch> matches) {
    sort_by_score(matches);
    std::vector<RawMatch> kept;
    for (const RawMatch& m : matches) {
        auto it = std::find_if(kept.begin(), kept.end(), [&](const RawMatch& k) { return matches_near(k, m); });
        if (it != kept.end()) {
            it->angles = static_cast<std::uint16_t>(it->angles | m.angles);
            continue;
        }
        if (kept.size() < kMaxCandidates) kept.push_back(m);
    }
    return kept;
}

}  // namespace

std::vector<std::int16_t> scan_angles(const GrayImage& sample) {
    std::vector<std::int16_t> out;
    std::vector<GrayImage> turned;
    for (std::int16_t angle : kScanAngles) {
        GrayImage t = rotate_scale_mask(sample, 1.0f, angle, 255);
        const bool repeats = std::any_of(turned.begin(), turned.end(), [&](const GrayImage& earlier) {
            if (earlier.width != t.width || earlier.height != t.height || !matchable(t)) return false;
            cv::Mat r;
            cv::matchTemplate(wrap(earlier), wrap(t), r, cv::TM_CCOEFF_NORMED);
            return r.at<float>(0, 0) >= kSameTurn;
        });
        if (repeats) continue;
        out.push_back(angle);
        turned.push_back(std::move(t));
    }
    return out;
}

AppResult<std::vector<RawMatch>> coarse_to_fine(const GrayImage& page, const GrayImage& sample, float least_score) {
    cv::Mat full, half;
    std::vector<Turn> turns;
    try {
        full = softened(wrap(page));
        half = half_of(full);
        for (std::int16_t angle : scan_angles(sample)) {
            Turn turn{angle, {}, {}};
            for (float scale : kVariantScales)
                turn.sizes.push_back(softened(rotate_scale_mask(sample, scale, angle, 255)));
            turn.coarse = half_of(wrap(turn.sizes[1]));
            turns.push_back(std::move(turn));
        }
    } catch (const cv::Exception& e) {
        return fail(opencv_failure(e));
    }

    PageSums sums;
    try {
        sums = page_sums(half);
    } catch (const cv::Exception& e) {
        return fail(opencv_failure(e));
    }
    const float coarse_threshold = least_score - kCoarseSlack;
    ResultBuffers buffers(static_cast<std::size_t>(half.rows) * static_cast<std::size_t>(half.cols));
    std::vector<std::vector<RawMatch>> peaks(turns.size());
    std::vector<AppResult<void>> status(turns.size());
    tbb::parallel_for(std::size_t{0}, turns.size(), [&](std::size_t i) {
        const cv::Mat& t = turns[i].coarse;
        if (t.rows >= half.rows || t.cols >= half.cols || t.rows < 4 || t.cols < 4) return;
        cv::Scalar mean, deviation;
        cv::meanStdDev(t, mean, deviation);
        if (deviation[0] * deviation[0] < 14.0) return;
        try {
            cv::Mat result = buffers.map(half.rows - t.rows + 1, half.cols - t.cols + 1);
            {
                const StageTimer timer(Stage::MatchTemplate);
                normed_correlation(sums, t, result);
            }
            peaks[i] = local_peaks(result, t, coarse_threshold);
        } catch (const cv::Exception& e) {
            status[i] = fail(opencv_failure(e));
        }
    });
    for (const auto& s : status)
        if (!s) return fail(s.error());

    std::vector<std::pair<std::size_t, RawMatch>> work;
    for (std::size_t i = 0; i < peaks.size(); ++i)
        for (const RawMatch& p : peaks[i]) work.emplace_back(i, p);
    std::vector<AppResult<RawMatch>> refined(work.size(), RawMatch{});
    {
        const StageTimer timer(Stage::Refine);
        tbb::parallel_for(std::size_t{0}, work.size(),
                          [&](std::size_t k) { refined[k] = refine(full, turns[work[k].first], work[k].second); });
    }
    std::vector<RawMatch> found;
    for (auto& r : refined) {
        if (!r) return fail(r.error());
        if (r->score >= least_score) found.push_back(*r);
    }
    return one_per_symbol(std::move(found));
}

}  // namespace brev::autocount
