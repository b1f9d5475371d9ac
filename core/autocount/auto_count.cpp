#include "autocount/auto_count.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "autocount/chamfer.hpp"
#include "autocount/coarse_scan.hpp"
#include "autocount/consolidate.hpp"
#include "autocount/long_lines.hpp"
#include "autocount/sample_check.hpp"
#include "autocount/sample_clutter.hpp"
#include "autocount/stage_clock.hpp"
#include "autocount/template_match.hpp"
#include "autocount/verbose.hpp"
#include "common/json_text.hpp"

namespace brev::autocount {
namespace {

constexpr std::size_t kSmallestSampleSide = 6;
constexpr float kLeastSampleContrast = 8.0f;
constexpr std::size_t kLeastMarkedPixels = 8;
// A symbol is a small part of a sheet; a sample beyond this share of the page
// only makes matching run for long and find nothing.
constexpr double kLargestSampleShare = 0.1;
// The lowest minimum score the interface asks for; every threshold of the
// scan is at its floor there.
constexpr float kFinderMinScore = 0.45f;
// Grey correlation at the scan zoom from which a place is verified: a copy
// crossed by a line or drawn a few percent off the sample's size still
// reaches it; what else does is told apart at the framed zoom.
constexpr float kFinderLeastScore = 0.4f;

// Least share of the framed box that must be ink. A speck on blank paper has
// grey contrast enough, yet matches every speck and every bit of paper as
// well as itself; a symbol framed as asked fills far more of its box.
constexpr float kLeastInkShare = 0.02f;

std::string fixed2(float v) { return format_fixed(v, 2); }

// The longest straight stroke a copy can have on the page: the diagonal of
// the frame at the scan's largest size, which a turned copy may lay across.
std::size_t longest_stroke(const PixelBox& box) {
    const float side = static_cast<float>(std::max(box.width, box.height));
    return static_cast<std::size_t>(std::ceil(std::sqrt(2.0f) * kVariantScales.back() * side));
}

// Whether the sample holds enough ink (pixels darker than the ink level the
// Ink pass uses) to be a symbol.
bool holds_a_symbol(const GrayImage& sample) {
    const std::uint8_t level = ink_level(exact_mean(sample));
    const auto ink = static_cast<std::size_t>(
        std::count_if(sample.pixels.begin(), sample.pixels.end(), [level](std::uint8_t v) { return v < level; }));
    const float share = static_cast<float>(ink) / static_cast<float>(sample.pixels.size());
    return ink >= kLeastMarkedPixels && share >= kLeastInkShare;
}

}  // namespace

AppResult<PixelBox> sample_box(float x, float y, float width, float height, float zoom, float scan_zoom,
                               std::size_t page_width, std::size_t page_height) {
    const float g = scan_zoom / zoom;
    const std::int64_t left = round_to_i64(x * g);
    const std::int64_t top = round_to_i64(y * g);
    const std::int64_t w = std::max<std::int64_t>(round_to_i64(width * g), 1);
    const std::int64_t h = std::max<std::int64_t>(round_to_i64(height * g), 1);
    // Clip to the page rather than shift: only pixels the user framed count.
    const std::int64_t pw = static_cast<std::int64_t>(page_width);
    const std::int64_t ph = static_cast<std::int64_t>(page_height);
    const std::int64_t col0 = std::clamp<std::int64_t>(left, 0, pw);
    const std::int64_t row0 = std::clamp<std::int64_t>(top, 0, ph);
    const std::int64_t col1 = std::clamp<std::int64_t>(left + w, 0, pw);
    const std::int64_t row1 = std::clamp<std::int64_t>(top + h, 0, ph);
    if (col1 <= col0 || row1 <= row0 || std::isnan(x * g) || std::isnan(y * g))
        return fail(AppError::validation("Auto count sample region is outside the grayscale image"));
    PixelBox box{static_cast<std::size_t>(col0), static_cast<std::size_t>(row0), static_cast<std::size_t>(col1 - col0),
                 static_cast<std::size_t>(row1 - row0)};
    if (box.width < kSmallestSampleSide || box.height < kSmallestSampleSide)
        return fail(AppError::validation("Sample box is too small for auto count matching"));
    const double share = static_cast<double>(box.width) * static_cast<double>(box.height) /
                         (static_cast<double>(page_width) * static_cast<double>(page_height));
    if (share > kLargestSampleShare)
        return fail(AppError::validation("Sample box is too large for auto count matching"));
    return box;
}

std::vector<CountCandidate> scale_match_candidates(std::vector<RawMatch> matches, float factor) {
    std::vector<CountCandidate> out;
    out.reserve(matches.size());
    for (const RawMatch& m : matches) {
        CountCandidate c;
        c.bbox = {static_cast<float>(m.x) * factor, static_cast<float>(m.y) * factor,
                  static_cast<float>(m.width) * factor, static_cast<float>(m.height) * factor};
        c.center = {c.bbox.x + c.bbox.width * 0.5f, c.bbox.y + c.bbox.height * 0.5f};
        c.score = m.score;
        out.push_back(c);
    }
    return out;
}

namespace {

AppResult<void> timed_pass(const GrayImage& page, const GrayImage& tmpl, float min_score, MatchPass pass,
                           std::vector<RawMatch>& raw) {
    const StageTimer timer(Stage::Passes);
    return opencv_match_template(page, tmpl, min_score, pass, raw);
}

}  // namespace

AppResult<std::vector<RawMatch>> find_candidates(const RgbaImage& image, float x, float y, float width, float height,
                                                 float zoom, float scan_zoom, float min_score, bool verified_later) {
    const Clock::time_point start = Clock::now();
    if (image.width == 0 || image.height == 0) return fail(AppError::validation("Rendered page is empty"));

    GrayImage gray;
    {
        const StageTimer timer(Stage::Luma);
        gray = page_luma(image);
    }
    verbose_line(stdout, "match:luma_done elapsed_ms=" + std::to_string(elapsed_ms(start)));
    const Clock::time_point match_start = Clock::now();

    auto box = sample_box(x, y, width, height, zoom, scan_zoom, gray.width, gray.height);
    if (!box) return fail(box.error());
    const GrayImage sample_gray = crop_gray_region(gray, *box);
    if (population_variance(sample_gray) < kLeastSampleContrast || !holds_a_symbol(sample_gray) ||
        runs_one_way(sample_gray))
        return fail(AppError::validation("Sample does not contain enough symbol contrast"));

    verbose_line(stdout, "opencv:start image=" + std::to_string(gray.width) + "x" + std::to_string(gray.height) +
                             " sample_px=(" + std::to_string(box->col) + ", " + std::to_string(box->row) + ", " +
                             std::to_string(box->width) + "x" + std::to_string(box->height) + ") input_zoom=" +
                             fixed2(zoom) + " scan_zoom=" + fixed2(scan_zoom) + " min_score=" + fixed2(min_score));

    if (verified_later) {
        GrayImage clear;
        {
            const StageTimer timer(Stage::LongLines);
            clear = without_long_lines(gray, longest_stroke(*box));
        }
        const StageTimer timer(Stage::Passes);
        auto found =
            coarse_to_fine(clear, without_ink_from_outside(crop_gray_region(clear, *box)), kFinderLeastScore);
        if (found)
            verbose_line(stdout, "opencv:complete candidates=" + std::to_string(found->size()) +
                                     " elapsed_ms=" + std::to_string(elapsed_ms(match_start)));
        return found;
    }

    std::vector<RawMatch> raw;
    if (auto r = timed_pass(gray, sample_gray, min_score, MatchPass::Gray, raw); !r) return fail(r.error());

    GrayImage edges;
    {
        const StageTimer timer(Stage::EdgeMap);
        edges = sobel_edge_map(gray);
    }
    const GrayImage sample_edges = crop_mask_region(edges, *box);
    if (count_nonzero(sample_edges) >= kLeastMarkedPixels) {
        if (auto r = timed_pass(edges, sample_edges, min_score, MatchPass::Edge, raw); !r) return fail(r.error());
    }

    GrayImage ink;
    {
        const StageTimer timer(Stage::InkMap);
        ink = threshold_ink_mask(gray, ink_level(exact_mean(sample_gray)));
        binarize_mask(ink);
    }
    const GrayImage sample_ink = crop_mask_region(ink, *box);
    if (count_nonzero(sample_ink) >= kLeastMarkedPixels) {
        if (auto r = timed_pass(ink, sample_ink, min_score, MatchPass::Ink, raw); !r) return fail(r.error());
    }
    const std::size_t raw_count = raw.size();

    std::vector<RawMatch> verified = verify_candidates_chamfer(std::move(raw), edges, *box, min_score);
    verbose_line(stdout, "opencv:verified raw=" + std::to_string(raw_count) +
                             " kept_after_chamfer=" + std::to_string(verified.size()));

    std::vector<RawMatch> accepted = consolidate_candidates(std::move(verified), consolidation_threshold(min_score));
    verbose_line(stdout, "opencv:complete candidates=" + std::to_string(accepted.size()) +
                             " elapsed_ms=" + std::to_string(elapsed_ms(match_start)));
    return accepted;
}

AppResult<std::vector<CountCandidate>> auto_count_symbols(const RgbaImage& image, float x, float y, float width,
                                                          float height, float zoom, float scan_zoom, float min_score,
                                                          const RegionRenderer* full) {
    // A verified candidate is judged at the framed zoom, so the scan only has
    // to find it: it matches at its most permissive thresholds.
    const float finder_min = full ? std::min(min_score, kFinderMinScore) : min_score;
    auto found = find_candidates(image, x, y, width, height, zoom, scan_zoom, finder_min, full != nullptr);
    if (!found) return fail(found.error());
    if (!full) {
        if (found->size() > kMaxAnswer) found->resize(kMaxAnswer);
        return scale_match_candidates(std::move(*found), zoom / scan_zoom);
    }
    const VerifyRequest req{x, y, width, height, zoom, scan_zoom, verification_zoom(width, height, zoom), min_score};
    auto verified = verify_candidates(*found, req, *full);
    if (verified && verified->size() > kMaxAnswer) verified->resize(kMaxAnswer);
    return verified;
}

}  // namespace brev::autocount
