#include "autocount/verify.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <tbb/parallel_for.h>
#include <utility>

#include "autocount/consolidate.hpp"
#include "autocount/sample_clutter.hpp"
#include "autocount/stage_clock.hpp"
#include "autocount/template_match.hpp"
#include "autocount/verbose.hpp"

namespace brev::autocount {
namespace {

// A correlation at or below this is what a letter, a tag or a fitting of the
// sample's size reaches against it: strokes in common, the rest not.
constexpr float kUnrelatedCorrelation = 0.45f;
// Scan pixels a coarse match may sit off its symbol, searched around it.
constexpr float kScanSlack = 2.0f;
constexpr int kFineSlack = 2;

using VariantKey = std::pair<std::int16_t, float>;

struct Template {
    std::int16_t angle = 0;
    GrayImage pixels;
    GrayImage outline;           // 255 on the symbol's own area, 0 around it
    GrayImage within;            // 255 on its area less the band its outline runs in
    GrayImage inner;             // `within` when it holds detail to compare, else empty
    bool usable = false;         // enough contrast to correlate
    float ink_allowance = 0.0f;  // of ink_difference, what a copy may differ by
};

// A verified box in verification pixels; it may start a little before the page.
struct FineBox {
    std::int64_t col = 0;
    std::int64_t row = 0;
    std::size_t width = 0;
    std::size_t height = 0;
    float score = 0.0f;
};

struct Verified {
    AppResult<void> status;
    bool scored = false;
    FineBox box;
};

cv::Mat wrap(const GrayImage& g) {
    return cv::Mat(static_cast<int>(g.height), static_cast<int>(g.width), CV_8UC1,
                   const_cast<std::uint8_t*>(g.pixels.data()));
}

// Softens the anti-aliasing, so a copy drawn half a pixel off its sample
// still correlates as the same picture.
void soften(GrayImage& g) {
    if (g.width < 3 || g.height < 3) return;
    cv::Mat m = wrap(g);
    cv::GaussianBlur(m, m, cv::Size(3, 3), 0.8, 0.8, cv::BORDER_REPLICATE);
}

// Drawn sizes between the scan's three scales: a copy a few percent larger
// or smaller than the sample is still the symbol.
constexpr std::array<float, 5> kFineScales{0.94f, 0.97f, 1.0f, 1.03f, 1.06f};

// The symbol's own area in a template: the hull of its ink. Ink a copy's
// surroundings bring into the window around it (a wall it is drawn against,
// a neighbour's text) falls outside and is not compared; ink missing from the
// symbol, or added within it, still lowers the correlation. The hull is not
// grown: a wall's face touching the symbol's outermost stroke must stay out.
GrayImage outline_of(const GrayImage& t) {
    GrayImage out{std::vector<std::uint8_t>(t.width * t.height, 0), t.width, t.height};
    const cv::Mat pixels = wrap(t);
    double lo = 0, hi = 0;
    cv::minMaxLoc(pixels, &lo, &hi);
    std::vector<cv::Point> ink;
    cv::findNonZero(pixels <= (lo + hi) / 2, ink);
    cv::Mat area = wrap(out);
    if (ink.size() < 3) {
        area.setTo(255);
        return out;
    }
    std::vector<cv::Point> hull;
    cv::convexHull(ink, hull);
    cv::fillConvexPoly(area, hull, 255);
    return out;
}

// Share of the smaller side that the band along the hull takes: a circle's or
// a hexagon's stroke lies in it, the letter or number within does not.
constexpr float kInnerBand = 0.12f;
constexpr int kFewestInnerPixels = 16;
constexpr float kInkDifferenceWeight = 4.0f;
// What a copy drawn at another pixel phase differs from its sample by, as a
// share of the inner darkness. A template turned by other than a quarter or
// resized takes the nearest pixels, whose jags differ from a copy drawn so by
// as much as a digit's stroke: there the difference only tells shapes
// further apart (tags are drawn with their text upright).
constexpr float kInkDifferenceAllowed = 0.01f;
constexpr float kResampledInkDifferenceAllowed = 0.05f;

// The symbol's own area less a band along its hull, where an outline (a
// circle, a hexagon) runs.
GrayImage within_band(const GrayImage& t, const GrayImage& outline) {
    const int band =
        std::max(2, static_cast<int>(std::lround(kInnerBand * static_cast<float>(std::min(t.width, t.height)))));
    GrayImage out{std::vector<std::uint8_t>(t.width * t.height, 0), t.width, t.height};
    cv::Mat inner = wrap(out);
    cv::erode(wrap(outline), inner, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * band + 1, 2 * band + 1)),
              cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::Scalar(0));
    return out;
}

// The symbol's inner detail: the area within the band. Two tags of one
// outline differ only there, and over the whole symbol the outline outweighs
// the difference. Empty when the inside holds nothing to compare.
GrayImage inner_of(const GrayImage& t, const GrayImage& within) {
    const cv::Mat inner = wrap(within);
    if (cv::countNonZero(inner) < kFewestInnerPixels) return {};
    cv::Scalar mean, deviation;
    cv::meanStdDev(wrap(t), mean, deviation, inner);
    if (deviation[0] * deviation[0] < 14.0) return {};
    return within;
}

// Quarter turns at the sample's own size move pixels without resampling.
bool turned_exactly(float scale, std::int16_t angle) { return scale == 1.0f && angle % 90 == 0; }

Template make_template(const GrayImage& sample, float scale, std::int16_t angle) {
    Template t;
    t.angle = angle;
    t.pixels = rotate_scale_mask(sample, scale, angle, 255);
    t.ink_allowance = turned_exactly(scale, angle) ? kInkDifferenceAllowed : kResampledInkDifferenceAllowed;
    t.usable = t.pixels.width >= 4 && t.pixels.height >= 4 && population_variance(t.pixels) >= 14.0f;
    if (t.usable) {
        t.outline = outline_of(t.pixels);
        t.within = within_band(t.pixels, t.outline);
        t.inner = inner_of(t.pixels, t.within);
    }
    return t;
}

std::int64_t to_pixel(float v) { return round_to_i64(v); }

PixelRect sample_rect(const VerifyRequest& req) {
    const float g = req.verify_zoom / req.zoom;
    return {to_pixel(req.x * g), to_pixel(req.y * g),
            static_cast<std::size_t>(std::max<std::int64_t>(to_pixel(req.width * g), 1)),
            static_cast<std::size_t>(std::max<std::int64_t>(to_pixel(req.height * g), 1))};
}

// The sample at every angle of the scan and the fine sizes about each of its
// scales, keyed by angle and size.
class TemplateSet {
public:
    explicit TemplateSet(const GrayImage& sample) {
        for (std::int16_t angle : kScanAngles)
            for (float base : kVariantScales)
                for (float f : kFineScales)
                    templates_.emplace(VariantKey{angle, base * f}, make_template(sample, base * f, angle));
    }
    // Null when the size is not one of the set's.
    const Template* find(std::int16_t angle, float scale) const {
        const auto it = templates_.find({angle, scale});
        return it == templates_.end() || !it->second.usable ? nullptr : &it->second;
    }
    std::size_t largest_side() const {
        std::size_t side = 0;
        for (const auto& [key, t] : templates_) side = std::max({side, t.pixels.width, t.pixels.height});
        return side;
    }

private:
    std::map<VariantKey, Template> templates_;
};

struct Correlation {
    float value = -1.0f;
    cv::Point at;
    const Template* with = nullptr;
    std::int16_t angle = 0;  // of the sizes searched about
    float base = 1.0f;
};

// Over the template's whole window, over the symbol's own area in it, or
// over its inner detail.
enum class Over { Window, Outline, Inner };

AppResult<Correlation> correlate(const cv::Mat& area, const Template* t, Over over = Over::Window) {
    Correlation c;
    if (!t || t->pixels.width > static_cast<std::size_t>(area.cols) ||
        t->pixels.height > static_cast<std::size_t>(area.rows))
        return c;
    double value = 0;
    try {
        cv::Mat result;
        if (over == Over::Window) {
            cv::matchTemplate(area, wrap(t->pixels), result, cv::TM_CCOEFF_NORMED);
        } else {
            cv::matchTemplate(area, wrap(t->pixels), result, cv::TM_CCOEFF_NORMED,
                              wrap(over == Over::Outline ? t->outline : t->inner));
            // Where the pixels under the outline are (nearly) one grey, the
            // masked division is undefined or blows up: no correlation there.
            cv::patchNaNs(result, -1.0);
            result.setTo(-1.0f, cv::abs(result) > 1.01f);
        }
        cv::minMaxLoc(result, nullptr, &value, nullptr, &c.at);
    } catch (const cv::Exception& e) {
        return fail(AppError::internal(std::string("OpenCV AutoCount verification: ") + e.what()));
    }
    if (std::isfinite(value)) {
        c.value = static_cast<float>(value);
        c.with = t;
    }
    return c;
}

// `t` searched only where its centre lies within `slack` of the area's
// centre, the candidate's own place. The area is as wide as the largest
// template of every turn the candidate was seen at; searched over all of it,
// a smaller one wanders onto the next copy of a stack.
AppResult<Correlation> correlate_about_centre(const cv::Mat& area, const Template* t, int slack,
                                              Over over = Over::Window) {
    if (!t) return Correlation{};
    const int w = std::min(area.cols, static_cast<int>(t->pixels.width) + 2 * slack);
    const int h = std::min(area.rows, static_cast<int>(t->pixels.height) + 2 * slack);
    const cv::Point origin((area.cols - w) / 2, (area.rows - h) / 2);
    auto c = correlate(area(cv::Rect(origin, cv::Size(w, h))), t, over);
    if (c && c->with) c->at += origin;
    return c;
}

// Threshold between a template's ink and its paper.
double ink_level_of(const cv::Mat& pixels) {
    double lo = 0, hi = 0;
    cv::minMaxLoc(pixels, &lo, &hi);
    return (lo + hi) / 2;
}

// Darkness over the template's inner detail that one of page and template
// has and the other lacks, as shares of the template's inner darkness, with
// the template laid at `at` or a pixel off it. Each side is allowed the
// darkest of its four neighbours at every pixel, and no more: an 8 against a
// 6 or a 3 correlates nearly as well as against itself, and binarised and
// grown by a pixel either holds all of the other's ink; in grey, without
// growing, the stroke one of them lacks shows.
struct InkDifference {
    float missing = 0.0f;  // the template's, absent from the page
    float added = 0.0f;    // the page's, absent from the template
};

// Missing ink is judged on the page as drawn: what the drawing lays on a
// copy only darkens it and never hides a stroke the copy lacks, while
// painting the drawing out may take a pixel of the copy's own stroke with
// it. Added ink is judged on the page with the drawing painted out, and not
// where a line crossed, whose ink is not told from the copy's.
InkDifference ink_difference(const cv::Mat& drawn, const cv::Mat& page, const Template& t, cv::Point at,
                             const cv::Mat& crossed) {
    const cv::Mat pixels = wrap(t.pixels);
    // Only strokes count: screened lines of the drawing behind the sample or
    // a copy are fainter than half the symbol's contrast, its own strokes
    // are not.
    const double level = ink_level_of(pixels);
    const cv::Mat inner = wrap(t.inner);
    cv::Mat dark = cv::Mat::zeros(pixels.size(), CV_8UC1);
    cv::subtract(cv::Scalar(255), pixels, dark, inner & (pixels <= level));
    const double darkness = cv::sum(dark).val[0];
    if (darkness <= 0) return {};
    const cv::Mat cross = cv::getStructuringElement(cv::MORPH_CROSS, cv::Size(3, 3));
    cv::Mat drawn_near, template_near;
    cv::erode(drawn, drawn_near, cross);
    cv::erode(pixels, template_near, cross);
    InkDifference least{1.0f, 1.0f};
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const cv::Rect where(at.x + dx, at.y + dy, pixels.cols, pixels.rows);
            if ((where & cv::Rect(0, 0, page.cols, page.rows)) != where) continue;
            const cv::Mat compared = crossed.empty() ? inner : inner & ~crossed(where);
            // Differences saturate at 0 where the first is the darker.
            cv::Mat missing = cv::Mat::zeros(pixels.size(), CV_8UC1), added = missing.clone();
            cv::subtract(drawn_near(where), pixels, missing, inner & (pixels <= level));
            cv::subtract(template_near, page(where), added, compared & (page(where) <= level));
            const InkDifference d{static_cast<float>(cv::sum(missing).val[0] / darkness),
                                  static_cast<float>(cv::sum(added).val[0] / darkness)};
            if (d.missing + d.added < least.missing + least.added) least = d;
        }
    return least;
}

// Lines drawn across a copy (a dashed line, the edge of a duct over it) are
// no part of the symbol: page ink away from the template's own strokes that
// lies on a straight line running through the symbol's area, with ink of
// that line beyond the symbol on both sides, is painted out. A copy's own
// strokes are never touched, nor a line that stops at the symbol (a wall it
// is drawn against, a leader), nor strokes within it that the sample lacks.
struct Uncrossed {
    cv::Mat page;     // empty when nothing crosses
    cv::Mat crossed;  // 255 along the lines painted out
};
constexpr int kStrokeTolerance = 2;       // pixels between a stroke and a line beside it
constexpr float kLeastLineBeyond = 0.1f;  // of the template's side, on each side of the symbol

// Whether the line through `s` crosses the symbol's `area` with ink of
// `foreign` on it, within a pixel, beyond the symbol on both sides; `from`
// and `to` are then its ends on the border of the neighbourhood.
bool crosses(const cv::Vec4i& s, const cv::Mat& area, const cv::Mat& foreign, int least_beyond, cv::Point& from,
             cv::Point& to) {
    cv::Point2f dir(static_cast<float>(s[2] - s[0]), static_cast<float>(s[3] - s[1]));
    const float length = std::hypot(dir.x, dir.y);
    if (length < 1.0f) return false;
    dir *= 1.0f / length;
    const cv::Point2f normal(-dir.y, dir.x);
    const cv::Point2f a(static_cast<float>(s[0]), static_cast<float>(s[1]));
    const float reach = static_cast<float>(area.cols + area.rows);
    from = a - dir * reach;
    to = a + dir * reach;
    if (!cv::clipLine(area.size(), from, to)) return false;
    const cv::Rect bounds(0, 0, area.cols, area.rows);
    const auto pixel = [&](cv::Point2f p) -> std::optional<cv::Point> {
        const cv::Point c(static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y)));
        if (!bounds.contains(c)) return std::nullopt;
        return c;
    };
    // Ink met before the symbol's area, and since last leaving it.
    int before = 0, after = 0;
    bool entered = false;
    const cv::Point2f start(from);
    const int steps = static_cast<int>(cv::norm(to - from));
    for (int i = 0; i <= steps; ++i) {
        const cv::Point2f p = start + dir * static_cast<float>(i);
        const std::optional<cv::Point> on = pixel(p);
        if (!on) continue;
        if (area.at<std::uint8_t>(*on)) {
            entered = true;
            after = 0;
            continue;
        }
        bool ink = false;
        for (float o : {-1.0f, 0.0f, 1.0f}) {
            const std::optional<cv::Point> q = pixel(p + normal * o);
            ink = ink || (q && foreign.at<std::uint8_t>(*q));
        }
        if (ink) ++(entered ? after : before);
    }
    return entered && before >= least_beyond && after >= least_beyond;
}

Uncrossed without_crossing_lines(const cv::Mat& page, const Template& t, cv::Point at) {
    const cv::Mat pixels = wrap(t.pixels);
    const double level = ink_level_of(pixels);
    const cv::Rect where(at, pixels.size());
    if ((where & cv::Rect(0, 0, page.cols, page.rows)) != where) return {};
    cv::Mat strokes = cv::Mat::zeros(page.size(), CV_8UC1);
    strokes(where).setTo(255, pixels <= level);
    cv::Mat own, near_own;
    const int reach = 2 * kStrokeTolerance + 1;
    cv::dilate(strokes, own, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(reach, reach)));
    cv::dilate(strokes, near_own, cv::Mat());
    const cv::Mat foreign = (page <= level) & ~own;

    cv::Mat area = cv::Mat::zeros(page.size(), CV_8UC1);
    wrap(t.outline).copyTo(area(where));
    const int side = std::min(pixels.cols, pixels.rows);
    std::vector<cv::Vec4i> segments;
    cv::HoughLinesP(foreign, segments, 1, CV_PI / 180, std::max(side / 3, 8), 0.4 * side, 0.3 * side);
    const int least_beyond = std::max(3, static_cast<int>(kLeastLineBeyond * static_cast<float>(side)));
    cv::Mat crossing = cv::Mat::zeros(page.size(), CV_8UC1);
    for (const cv::Vec4i& s : segments) {
        cv::Point from, to;
        if (crosses(s, area, foreign, least_beyond, from, to)) cv::line(crossing, from, to, 255, reach + 2);
    }
    if (cv::countNonZero(crossing) == 0) return {};
    Uncrossed out{page.clone(), crossing};
    out.page.setTo(255, crossing & ~near_own);
    return out;
}

// Ink the drawing lays on a copy (hatching behind it, a leader or an arrow
// head touching it, a line ending in it, a neighbour touching it) reaches
// the symbol from outside the band its outline runs in; ink the sample lacks
// that lies wholly within the band (the stroke an 8 has beyond a 6, a bolder
// letter) is the candidate's own and still tells it apart. The first is
// lightened to the template's grey about each pixel; what the template has
// and the page lacks is never touched.
constexpr int kAddedDarkness = 48;  // grey levels a pixel is darker than the template's darkest neighbour
// Clutter leaves most of the paper within a copy as paper; a patch of solid
// ink or dense hatching holds every stroke of any sample and is left as it is.
constexpr double kMostCovered = 0.5;

struct Uncluttered {
    cv::Mat page;      // empty when nothing is forgiven
    cv::Mat forgiven;  // 255 where the drawing's ink lay on the copy
};

Uncluttered without_clutter(const cv::Mat& page, const Template& t, cv::Point at) {
    const cv::Mat pixels = wrap(t.pixels);
    const cv::Rect where(at, pixels.size());
    if ((where & cv::Rect(0, 0, page.cols, page.rows)) != where) return {};
    const double level = ink_level_of(pixels);
    cv::Mat near;
    cv::erode(pixels, near, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3)));
    // Ink the template lacks, faint or dark: all of the page's ink around the
    // window, within it what is darker than the template about each pixel.
    // Pieces of it are told apart by where they reach, so the symbol's own
    // strokes (never added) cut a line laid over them into pieces, each of
    // which reaches the outline band by itself.
    cv::Mat added = page < 255 - kAddedDarkness;
    cv::Mat added_within;
    cv::subtract(near, page(where), added_within, cv::noArray(), CV_16S);
    cv::Mat(added_within > kAddedDarkness).copyTo(added(where));
    cv::Mat labels;
    const int count = cv::connectedComponents(added, labels, 8, CV_32S);
    cv::Mat within = cv::Mat::zeros(page.size(), CV_8UC1);
    wrap(t.within).copyTo(within(where));
    std::vector<char> from_outside(static_cast<std::size_t>(count), 0);
    for (int r = 0; r < page.rows; ++r)
        for (int c = 0; c < page.cols; ++c)
            if (!within.at<std::uint8_t>(r, c)) from_outside[static_cast<std::size_t>(labels.at<int>(r, c))] = 1;
    from_outside[0] = 0;  // what the template has, and paper
    cv::Mat forgiven = cv::Mat::zeros(page.size(), CV_8UC1);
    std::size_t paper = 0, covered = 0;
    for (int r = 0; r < pixels.rows; ++r)
        for (int c = 0; c < pixels.cols; ++c) {
            const int pr = where.y + r, pc = where.x + c;
            const bool inside =
                t.within.pixels[static_cast<std::size_t>(r) * t.within.width + static_cast<std::size_t>(c)] != 0;
            const bool is_added = added.at<std::uint8_t>(pr, pc) != 0;
            if (inside && pixels.at<std::uint8_t>(r, c) > level) {
                ++paper;
                if (is_added) ++covered;
            }
            if (is_added && from_outside[static_cast<std::size_t>(labels.at<int>(pr, pc))])
                forgiven.at<std::uint8_t>(pr, pc) = 255;
        }
    const std::size_t lightened = static_cast<std::size_t>(cv::countNonZero(forgiven));
    // The anti-aliased edge of a forgiven line goes with it.
    cv::dilate(forgiven, forgiven, cv::Mat());
    cv::Mat out = page.clone();
    cv::Mat window = out(where);
    cv::Mat lighter = cv::max(window, near);
    lighter.copyTo(window, forgiven(where));
    if (lightened == 0 || static_cast<double>(covered) > kMostCovered * static_cast<double>(paper)) return {};
    return {out, forgiven};
}

// Calls `visit(page, template)` for the grey of each pixel under `mask`.
template <typename Visit>
void for_each_masked(const cv::Mat& window, const cv::Mat& templ, const cv::Mat& mask, Visit visit) {
    for (int r = 0; r < mask.rows; ++r) {
        const std::uint8_t* m = mask.ptr<std::uint8_t>(r);
        const std::uint8_t* p = window.ptr<std::uint8_t>(r);
        const std::uint8_t* t = templ.ptr<std::uint8_t>(r);
        for (int c = 0; c < mask.cols; ++c)
            if (m[c]) visit(p[c], t[c]);
    }
}

// The normalised correlation of `window` and `templ` (same size) over the
// pixels of `mask`, as matchTemplate's masked TM_CCOEFF_NORMED gives it at
// one place, without the transforms it takes for a whole map; NaN where
// either is one grey there.
float masked_correlation(const cv::Mat& window, const cv::Mat& templ, const cv::Mat& mask) {
    double n = 0, sp = 0, st = 0;
    for_each_masked(window, templ, mask, [&](std::uint8_t p, std::uint8_t t) {
        n += 1;
        sp += p;
        st += t;
    });
    if (n == 0) return std::numeric_limits<float>::quiet_NaN();
    const double mp = sp / n, mt = st / n;
    double cross = 0, pp = 0, tt = 0;
    for_each_masked(window, templ, mask, [&](std::uint8_t p, std::uint8_t t) {
        const double dp = p - mp, dt = t - mt;
        cross += dp * dt;
        pp += dp * dp;
        tt += dt * dt;
    });
    if (pp <= 0 || tt <= 0) return std::numeric_limits<float>::quiet_NaN();
    return static_cast<float>(cross / std::sqrt(pp * tt));
}

// The symbol's own area correlated with the template at `at` or a pixel off
// it, leaving out where the drawing's ink lay: lightened, a line's pixels
// beside the symbol's strokes still differ, and the copy is compared only
// on what is its own.
AppResult<Correlation> without_forgiven(const cv::Mat& page, const Correlation& best, const cv::Mat& forgiven) {
    Correlation out = best;
    const Template& t = *best.with;
    const cv::Mat pixels = wrap(t.pixels);
    try {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const cv::Rect where(best.at.x + dx, best.at.y + dy, pixels.cols, pixels.rows);
                if ((where & cv::Rect(0, 0, page.cols, page.rows)) != where) continue;
                const cv::Mat mask = wrap(t.outline) & ~forgiven(where);
                // Too little of the symbol left to stand for it.
                if (cv::countNonZero(mask) * 2 < cv::countNonZero(wrap(t.outline))) continue;
                const float v = masked_correlation(page(where), pixels, mask);
                if (std::isfinite(v) && std::abs(v) <= 1.01f && v > out.value) {
                    out.value = std::min(v, 1.0f);
                    out.at = where.tl();
                }
            }
    } catch (const cv::Exception& e) {
        return fail(AppError::internal(std::string("OpenCV AutoCount verification: ") + e.what()));
    }
    return out;
}

// Angles the candidate's cluster was found at; its own when none are noted.
std::vector<std::int16_t> angles_of(const RawMatch& m) {
    std::vector<std::int16_t> out;
    for (std::size_t i = 0; i < kScanAngles.size(); ++i)
        if (m.angles & (1u << i)) out.push_back(kScanAngles[i]);
    if (out.empty()) out.push_back(m.angle);
    return out;
}

// The neighbourhood holds every template the candidate may be compared
// with and the search slack around it, and no more: a wider one would let
// the search wander onto a neighbouring copy.
PixelRect neighbourhood(const RawMatch& m, const TemplateSet& set, const VerifyRequest& req, std::int64_t slack) {
    std::size_t tw = 0, th = 0;
    for (std::int16_t angle : angles_of(m))
        for (float base : {m.scale, 1.0f})
            for (float f : kFineScales)
                if (const Template* t = set.find(angle, base * f)) {
                    tw = std::max(tw, t->pixels.width);
                    th = std::max(th, t->pixels.height);
                }
    const float g = req.verify_zoom / req.scan_zoom;
    const float cx = (static_cast<float>(m.x) + static_cast<float>(m.width) * 0.5f) * g;
    const float cy = (static_cast<float>(m.y) + static_cast<float>(m.height) * 0.5f) * g;
    return {to_pixel(cx - static_cast<float>(tw) * 0.5f) - slack, to_pixel(cy - static_cast<float>(th) * 0.5f) - slack,
            tw + static_cast<std::size_t>(2 * slack), th + static_cast<std::size_t>(2 * slack)};
}

// The best correlation of `m`'s templates at `angles` within `page`: first
// each angle at the scan's size and at the sample's own, then the fine sizes
// about the best of those; then that template over the symbol's own area
// alone, the better of the two kept. Given `about`, an earlier search of the
// same copy, only the fine sizes about its turn and size are searched: the
// drawing painted out since moves a copy's best fit, not its turn.
AppResult<Correlation> best_correlation(const cv::Mat& page, const RawMatch& m, const std::vector<std::int16_t>& angles,
                                        const TemplateSet& set, int slack, const Correlation* about = nullptr) {
    Correlation best;
    std::int16_t best_angle = about ? about->angle : angles.front();
    float best_base = about ? about->base : m.scale;
    const auto consider = [&](std::int16_t angle, float base, float f) -> AppResult<void> {
        auto c = correlate_about_centre(page, set.find(angle, base * f), slack);
        if (!c) return fail(c.error());
        if (c->value > best.value) {
            best = *c;
            best_angle = angle;
            best_base = base;
        }
        return {};
    };
    if (!about) {
        for (std::int16_t angle : angles) {
            for (float base : {m.scale, 1.0f}) {
                if (auto r = consider(angle, base, 1.0f); !r) return fail(r.error());
                if (m.scale == 1.0f) break;
            }
        }
    }
    const std::int16_t angle = best_angle;
    const float base = best_base;
    for (float f : kFineScales) {
        if (f == 1.0f && !about) continue;
        if (auto r = consider(angle, base, f); !r) return fail(r.error());
    }
    // A wall or text drawn against the copy lowers the correlation over the
    // whole window; over the symbol's own area it does not.
    if (best.with) {
        auto own = correlate_about_centre(page, best.with, slack, Over::Outline);
        if (!own) return fail(own.error());
        if (own->value > best.value) best = *own;
    }
    best.angle = angle;
    best.base = base;
    return best;
}

// The inner detail must match as well: a tag with another number inside
// shares the outline, which dominates the correlation over the whole symbol.
AppResult<float> with_inner_detail(const cv::Mat& drawn, const cv::Mat& page, const Correlation& best,
                                   const cv::Mat& crossed) {
    const Template& t = *best.with;
    if (t.inner.pixels.empty()) return best.value;
    const int x0 = std::max(0, best.at.x - 1), y0 = std::max(0, best.at.y - 1);
    const int x1 = std::min(page.cols, best.at.x + static_cast<int>(t.pixels.width) + 1);
    const int y1 = std::min(page.rows, best.at.y + static_cast<int>(t.pixels.height) + 1);
    auto inner = correlate(page(cv::Range(y0, y1), cv::Range(x0, x1)), &t, Over::Inner);
    if (!inner) return fail(inner.error());
    // Each share of the inner darkness that one has and the other lacks costs
    // four times as much of the correlation: what a 6 lacks of an 8 (or an 8
    // has beyond a 6) is some 3 % of it, what a copy differs by about 1 %.
    const InkDifference d = ink_difference(drawn, page, t, best.at, crossed);
    const float difference = std::max(0.0f, d.missing + d.added - t.ink_allowance);
    return std::min(best.value, inner->value) - kInkDifferenceWeight * difference;
}

// A candidate's correlation at `angles` and the score its inner detail
// leaves it; `scored` is false when it falls below the minimum before that.
struct Scored {
    bool scored = false;
    float value = -1.0f;
    Correlation best;
};

// Lines crossing the copy found about the best place are painted out and the
// search run again without them; then the drawing's clutter is forgiven.
AppResult<Scored> scored_at(const cv::Mat& drawn, const RawMatch& m, const std::vector<std::int16_t>& angles,
                            const TemplateSet& set, int slack, float min_score) {
    cv::Mat page = drawn, crossed;  // crossed: where lines over the copy were painted out
    auto best = best_correlation(page, m, angles, set, slack);
    if (best && best->with) {
        if (Uncrossed uncrossed = without_crossing_lines(drawn, *best->with, best->at); !uncrossed.page.empty()) {
            page = uncrossed.page;
            crossed = uncrossed.crossed;
            best = best_correlation(page, m, angles, set, slack, &*best);
        }
    }
    // Cleared about the best place, which the clutter itself may have moved:
    // once more about the place found without it.
    const cv::Mat uncleared = page;
    cv::Mat forgiven;
    for (int pass = 0; pass < 2 && best && best->with; ++pass) {
        Uncluttered cleared = without_clutter(uncleared, *best->with, best->at);
        if (cleared.page.empty()) break;
        page = cleared.page;
        forgiven = cleared.forgiven;
        best = best_correlation(page, m, angles, set, slack, &*best);
    }
    if (best && best->with && !forgiven.empty()) best = without_forgiven(page, *best, forgiven);
    if (!best) return fail(best.error());
    Scored out;
    out.best = *best;
    // The inner detail can only lower the score: a candidate already below
    // the minimum is left out without it.
    if (!best->with || verified_score(best->value) < min_score) return out;
    auto value = with_inner_detail(drawn, page, *best, crossed);
    if (!value) return fail(value.error());
    out.scored = true;
    out.value = *value;
    return out;
}

// `m` verified within its neighbourhood, rendered once.
Verified verify_one(const RawMatch& m, const TemplateSet& set, const VerifyRequest& req, const RegionRenderer& render,
                    std::int64_t slack) {
    Verified out;
    const PixelRect rect = neighbourhood(m, set, req, slack);
    if (rect.width <= static_cast<std::size_t>(2 * slack)) return out;  // no template with contrast
    AppResult<GrayImage> area = [&] {
        const StageTimer timer(Stage::VerifyRender);
        return render(rect);
    }();
    if (!area) {
        out.status = fail(area.error());
        return out;
    }
    if (area->width != rect.width || area->height != rect.height) {
        out.status = fail(AppError::internal("Auto count verification rendered " + std::to_string(area->width) + "x" +
                                             std::to_string(area->height) + " pixels for " +
                                             std::to_string(rect.width) + "x" + std::to_string(rect.height)));
        return out;
    }
    const StageTimer timer(Stage::VerifyCorrelation);
    soften(*area);
    const std::vector<std::int16_t> angles = angles_of(m);
    auto first = scored_at(wrap(*area), m, angles, set, static_cast<int>(slack), req.min_score);
    if (!first) {
        out.status = fail(first.error());
        return out;
    }
    Scored kept = *first;
    // Lines painted out and clutter forgiven about the wrong turn of the
    // sample can leave ink that fits it (a duct line along a letter's foot
    // reads as the bar of the letter turned over), which the inner detail
    // then refuses: each other turn is judged on its own.
    if (kept.scored && kept.value < kept.best.value && angles.size() > 1) {
        for (std::int16_t angle : angles) {
            if (angle == kept.best.with->angle) continue;
            auto other = scored_at(wrap(*area), m, {angle}, set, static_cast<int>(slack), req.min_score);
            if (!other) {
                out.status = fail(other.error());
                return out;
            }
            if (other->scored && other->value > kept.value) kept = *other;
        }
    }
    if (!kept.scored) return out;
    out.scored = true;
    out.box = {rect.col + kept.best.at.x, rect.row + kept.best.at.y, kept.best.with->pixels.width,
               kept.best.with->pixels.height, verified_score(kept.value)};
    return out;
}

CountCandidate to_interface(const FineBox& b, float factor) {
    CountCandidate c;
    c.bbox = {static_cast<float>(b.col) * factor, static_cast<float>(b.row) * factor,
              static_cast<float>(b.width) * factor, static_cast<float>(b.height) * factor};
    c.center = {c.bbox.x + c.bbox.width * 0.5f, c.bbox.y + c.bbox.height * 0.5f};
    c.score = b.score;
    return c;
}

// The neighbour test of the scan, from an origin shifted so that every box
// starts at or after it.
bool same_symbol(const FineBox& a, const FineBox& b, std::int64_t shift) {
    const auto at = [shift](std::int64_t v) {
        return static_cast<std::uint64_t>(std::max<std::int64_t>(v + shift, 0));
    };
    return boxes_near(at(a.col), at(a.row), a.width, a.height, at(b.col), at(b.row), b.width, b.height);
}

}  // namespace

float verification_zoom(float width, float height, float zoom) {
    const float pixels = std::max(width, 1.0f) * std::max(height, 1.0f);
    if (!(pixels > kVerifyPixels)) return zoom;
    return zoom * std::sqrt(kVerifyPixels / pixels);
}

float verified_score(float correlation) {
    return std::max(0.0f, (std::min(correlation, 1.0f) - kUnrelatedCorrelation) / (1.0f - kUnrelatedCorrelation));
}

AppResult<std::vector<CountCandidate>> verify_candidates(const std::vector<RawMatch>& coarse, const VerifyRequest& req,
                                                         const RegionRenderer& render) {
    const StageTimer whole(Stage::Verification);
    const Clock::time_point start = Clock::now();
    const PixelRect where = sample_rect(req);
    AppResult<GrayImage> sample = [&] {
        const StageTimer timer(Stage::VerifyRender);
        return render(where);
    }();
    if (!sample) return fail(sample.error());
    *sample = without_ink_from_outside(*sample);
    soften(*sample);
    const TemplateSet templates(*sample);
    const auto slack = static_cast<std::int64_t>(std::ceil(kScanSlack * req.verify_zoom / req.scan_zoom)) + kFineSlack;

    const std::size_t n = std::min(coarse.size(), kMaxCandidates);
    std::vector<Verified> verified(n);
    tbb::parallel_for(std::size_t{0}, n,
                      [&](std::size_t i) { verified[i] = verify_one(coarse[i], templates, req, render, slack); });

    std::vector<FineBox> scored;
    for (Verified& v : verified) {
        if (!v.status) return fail(v.status.error());
        if (v.scored && v.box.score >= req.min_score) scored.push_back(v.box);
    }
    std::stable_sort(scored.begin(), scored.end(),
                     [](const FineBox& a, const FineBox& b) { return a.score > b.score; });
    // Every box starts at most a template and its slack before the page.
    const std::int64_t shift = static_cast<std::int64_t>(templates.largest_side()) + slack;
    std::vector<FineBox> kept;
    for (const FineBox& b : scored) {
        const bool seen =
            std::any_of(kept.begin(), kept.end(), [&](const FineBox& k) { return same_symbol(k, b, shift); });
        if (!seen) kept.push_back(b);
    }
    std::vector<CountCandidate> out;
    out.reserve(kept.size());
    for (const FineBox& b : kept) out.push_back(to_interface(b, req.zoom / req.verify_zoom));
    verbose_line(stdout, "verify:complete input=" + std::to_string(n) + " scored=" + std::to_string(scored.size()) +
                             " kept=" + std::to_string(out.size()) + " verify_zoom=" +
                             format_fixed(req.verify_zoom, 2) + " sample=" + std::to_string(where.width) + "x" +
                             std::to_string(where.height) + " elapsed_ms=" + std::to_string(elapsed_ms(start)));
    return out;
}

}  // namespace brev::autocount
