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
#include "autocount/own_ink.hpp"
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
// Peaks of one angle kept after suppression: more than the places of a
// sheet that hold the sample's strokes (some 1,600 for a small valve on a
// plumbing sheet), which come first.
constexpr std::size_t kPeaksPerAngle = 3000;
// Share of the sample's strokes a place may lack and still count as holding
// them: none of a copy's are missing under clutter; this allows for the
// scan's other sizes and a peak's pixel off its copy.
constexpr float kMostMissing = 0.1f;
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

// Whether the page at `p` holds the sample's strokes (a copy does, under any
// clutter).
bool has_own_ink(const cv::Mat& reach, const OwnInk& ink, const RawMatch& p) {
    return missing_share(reach, ink, {static_cast<int>(p.x), static_cast<int>(p.y)}) < kMostMissing;
}

// Cells at least `threshold` that no neighbour exceeds, placed at full
// resolution as `full` (the sample at scale 1) would lie there: first those
// that hold the sample's strokes, then the rest, each best first, so that
// where a sheet has more than are kept, places lacking a stroke go first.
// They are thinned at full resolution: at half, the least reach of the
// neighbour test spans two copies stacked a little more than half a symbol
// apart.
std::vector<RawMatch> local_peaks(const cv::Mat& result, const GrayImage& full, float threshold, const cv::Mat& reach,
                                  const OwnInk& ink) {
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
                peaks.push_back({2 * static_cast<std::uint64_t>(c), 2 * static_cast<std::uint64_t>(r), full.width,
                                 full.height, v});
        }
    }
    sort_by_score(peaks);
    std::stable_partition(peaks.begin(), peaks.end(), [&](const RawMatch& p) { return has_own_ink(reach, ink, p); });
    return suppress_neighbours(peaks, kPeaksPerAngle);
}

struct Turn {
    std::int16_t angle;
    std::vector<GrayImage> sizes;  // the sample at kVariantScales, full resolution
    cv::Mat coarse;                // at scale 1, half resolution
    OwnInk ink;                    // of `sizes[1]`
};

// Where a coarse peak's copy lies at full resolution: the best of the three
// sizes in a small window about the peak's centre.
AppResult<RawMatch> refine(const cv::Mat& page, const Turn& turn, const RawMatch& peak) {
    const float cx = static_cast<float>(peak.x) + static_cast<float>(peak.width) * 0.5f;
    const float cy = static_cast<float>(peak.y) + static_cast<float>(peak.height) * 0.5f;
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

// Whether `m`, near `k`, is k's symbol seen again rather than a symbol of
// its own: when it is the same turn's shape or shares k's centre. Between
// two copies stacked closer than its length, a quarter-turned match reaches
// both and would otherwise stand for them.
bool seen_again(const RawMatch& k, const RawMatch& m) {
    if (k.width == m.width && k.height == m.height) return true;
    const auto centre = [](std::uint64_t at, std::uint64_t side) {
        return static_cast<float>(at) + static_cast<float>(side) * 0.5f;
    };
    const float side = static_cast<float>(std::min({k.width, k.height, m.width, m.height}));
    const float reach = std::max(2.0f, 0.25f * side);
    return std::abs(centre(k.x, k.width) - centre(m.x, m.width)) < reach &&
           std::abs(centre(k.y, k.height) - centre(m.y, m.height)) < reach;
}

// Best first, one place per symbol. A match near one kept gives it its
// angle, so that the place is verified at each turn seen about it.
std::vector<RawMatch> one_per_symbol(std::vector<RawMatch> matches) {
    sort_by_score(matches);
    std::vector<RawMatch> kept;
    for (const RawMatch& m : matches) {
        bool given = false, again = false;
        for (RawMatch& k : kept) {
            if (!matches_near(k, m)) continue;
            if (!given) k.angles = static_cast<std::uint16_t>(k.angles | m.angles);
            given = true;
            again = again || seen_again(k, m);
        }
        if (!again) kept.push_back(m);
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
            Turn turn{angle, {}, {}, {}};
            for (float scale : kVariantScales)
                turn.sizes.push_back(softened(rotate_scale_mask(sample, scale, angle, 255)));
            turn.coarse = half_of(wrap(turn.sizes[1]));
            turn.ink = own_ink(wrap(turn.sizes[1]));
            turns.push_back(std::move(turn));
        }
    } catch (const cv::Exception& e) {
        return fail(opencv_failure(e));
    }

    PageSums sums;
    cv::Mat reach;
    try {
        sums = page_sums(half);
        reach = ink_reach(full, 2);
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
            peaks[i] = local_peaks(result, turns[i].sizes[1], coarse_threshold, reach, turns[i].ink);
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
    // Places holding the sample's strokes are verified first; the rest after
    // them, where not near one of them, which takes their angle instead.
    std::vector<RawMatch> whole, lacking;
    for (std::size_t k = 0; k < refined.size(); ++k) {
        if (!refined[k]) return fail(refined[k].error());
        if (refined[k]->score < least_score) continue;
        (has_own_ink(reach, turns[work[k].first].ink, *refined[k]) ? whole : lacking).push_back(*refined[k]);
    }
    std::vector<RawMatch> found = one_per_symbol(std::move(whole));
    const std::size_t first = found.size();
    for (const RawMatch& m : one_per_symbol(std::move(lacking))) {
        const auto end = found.begin() + static_cast<std::ptrdiff_t>(first);
        const auto near = std::find_if(found.begin(), end, [&](const RawMatch& k) { return matches_near(k, m); });
        if (near == end)
            found.push_back(m);
        else
            near->angles = static_cast<std::uint16_t>(near->angles | m.angles);
    }
    return found;
}

}  // namespace brev::autocount
