/*
 * Finds places on the page that resemble a template by trying each turned and scaled variant on
 * its own. match_variant builds the variant, correlates it with the page, turns strong cells into
 * weighted matches and thins out neighbours. The variants run in parallel and share only the
 * read-only inputs and the stage clock; each writes to its own outcome slot. opencv_match_template
 * then merges the slots in a fixed order, so thread timing does not affect which matches reach the
 * caller's list.
 */
#include "autocount/template_match.hpp"

#include <algorithm>
#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "autocount/stage_clock.hpp"

namespace brev::autocount {
namespace {

std::string opencv_text(const cv::Exception& e) {
    std::string text = e.what();
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

AppError opencv_failure(const char* step, const cv::Exception& e) {
    return AppError::internal(std::string("OpenCV AutoCount ") + step + ": " + opencv_text(e));
}

// Every cell at or above the threshold is a peak; the list is cut whenever it
// grows past the intermediate limit so that noise cannot exhaust memory.
std::vector<RawMatch> collect_peaks(const float* cells, int rows, int cols, const GrayImage& variant,
                                    std::int16_t angle, float scale, float threshold, float pass_w) {
    const float scale_w = scale_weight(scale);
    const float rotation_w = rotation_weight(angle);
    std::vector<RawMatch> peaks;
    for (int r = 0; r < rows; ++r) {
        const float* row = cells + static_cast<std::size_t>(r) * static_cast<std::size_t>(cols);
        for (int c = 0; c < cols; ++c) {
            const float v = row[c];
            // Written as a negated comparison so that NaN is dropped as well; the second test
            // removes infinities.
            if (!(v >= threshold) || !std::isfinite(v)) continue;
            // The threshold applies to the raw correlation and the weights come after it, so a
            // stored score may be lower: 0.80 in the edge pass at 60 degrees and scale 1.14
            // becomes 0.80 * 0.972 * 0.94 * 0.92, about 0.67.
            peaks.push_back({static_cast<std::uint64_t>(c), static_cast<std::uint64_t>(r), variant.width,
                             variant.height, std::clamp(v * scale_w * pass_w * rotation_w, 0.0f, 1.0f), angle, scale});
        }
        // Tested once per row, so the list may overshoot by up to one row of cells before it is
        // cut.
        if (peaks.size() >= kPeakCutAt) {
            sort_by_score(peaks);
            peaks.resize(kPeakCutTo);
        }
    }
    if (peaks.size() > kPeaksBeforeSuppression) {
        sort_by_score(peaks);
        peaks.resize(kPeaksBeforeSuppression);
    }
    return peaks;
}

}  // namespace

PassSettings pass_settings(MatchPass pass, float min_score) {
    // A min_score of 0.60 gives 0.82 here and 0.86 for the masks. At 0.52 or less both sit on
    // their lower bounds.
    const float gray_threshold = std::min(0.90f, std::max(0.74f, min_score + 0.22f));
    const float mask_threshold = std::min(0.92f, std::max(0.78f, min_score + 0.26f));
    switch (pass) {
        // The corners a rotation uncovers must look like empty page: white in the grey image, 0 in
        // the edge and ink masks.
        case MatchPass::Gray: return {cv::TM_CCOEFF_NORMED, gray_threshold, 1.00f, 255};
        case MatchPass::Edge: return {cv::TM_CCORR_NORMED, mask_threshold, 0.94f, 0};
        case MatchPass::Ink: return {cv::TM_CCORR_NORMED, mask_threshold, 0.96f, 0};
    }
    return {cv::TM_CCORR_NORMED, mask_threshold, 0.96f, 0};
}

float rotation_weight(std::int16_t angle_deg) { return angle_deg % 90 == 0 ? 1.00f : 0.92f; }

// The penalty grows with the distance from scale 1: 0.88 weighs 0.976 and 1.14 weighs 0.972.
float scale_weight(float scale) { return 1.0f - 0.2f * std::abs(scale - 1.0f); }

std::vector<RawMatch> suppress_neighbours(const std::vector<RawMatch>& peaks, std::size_t limit) {
    std::vector<RawMatch> kept;
    for (const RawMatch& p : peaks) {
        if (kept.size() >= limit) break;
        // Peaks are compared with kept ones only, so a peak close to a dropped one can still
        // survive. The earlier of two neighbours wins, which makes the order of the input matter.
        const bool near_kept =
            std::any_of(kept.begin(), kept.end(), [&](const RawMatch& k) { return matches_near(p, k); });
        if (!near_kept) kept.push_back(p);
    }
    return kept;
}

namespace {

struct Variant {
    std::int16_t angle;
    float scale;
};

// One variant's matches after suppression, or the step that OpenCV refused.
// Nothing of it depends on other variants, so variants run side by side.
struct VariantOutcome {
    AppResult<void> status;
    std::vector<RawMatch> survivors;
};

AppResult<std::vector<RawMatch>> match_variant(const cv::Mat& page_mat, const GrayImage& page, const GrayImage& tmpl,
                                               const PassSettings& settings, MatchPass pass, Variant v) {
    GrayImage variant = rotate_scale_mask(tmpl, v.scale, v.angle, settings.background);
    // A variant that does not fit strictly inside the page yields no matches rather than an error,
    // so the other variants still count.
    if (variant.height >= page.height || variant.width >= page.width) return std::vector<RawMatch>{};
    if (variant.width < 4 || variant.height < 4) return std::vector<RawMatch>{};
    // The grey method normalises by the template's own variation, so a nearly flat variant would
    // give meaningless scores. An even split of two greys 7 apart has variance 12.25 and is
    // skipped; 8 apart gives 16 and is matched.
    if (pass == MatchPass::Gray && population_variance(variant) < 14.0f) return std::vector<RawMatch>{};

    cv::Mat variant_mat;
    try {
        // The Mat borrows the pixels of `variant` without copying, so `variant` must stay alive
        // and unresized until the correlation is done.
        variant_mat =
            cv::Mat(static_cast<int>(variant.height), static_cast<int>(variant.width), CV_8UC1, variant.pixels.data());
    } catch (const cv::Exception& e) {
        return fail(opencv_failure("template Mat", e));
    }
    // The score map lives only inside this call: one per busy worker.
    cv::Mat result;
    try {
        // Scoped to the try block, so the time is recorded even when OpenCV throws.
        const StageTimer timer(Stage::MatchTemplate);
        cv::matchTemplate(page_mat, variant_mat, result, settings.method);
    } catch (const cv::Exception& e) {
        return fail(opencv_failure("matchTemplate", e));
    }
    int rows = 0;
    int cols = 0;
    try {
        const cv::Size size = result.size();
        cols = size.width;
        rows = size.height;
    } catch (const cv::Exception& e) {
        return fail(opencv_failure("result size", e));
    }
    if (cols < 0) return fail(AppError::internal("OpenCV result width is too large"));
    if (rows < 0) return fail(AppError::internal("OpenCV result height is too large"));
    // collect_peaks reads the map as one packed float array, which padding between rows or another
    // cell type would break.
    if (!result.isContinuous() || result.type() != CV_32FC1)
        return fail(AppError::internal("OpenCV AutoCount result data: result is not continuous 32-bit floats"));

    const std::vector<RawMatch> peaks =
        collect_peaks(result.ptr<float>(), rows, cols, variant, v.angle, v.scale, settings.threshold, settings.weight);
    // No variant can add more than the raw list takes before it is full.
    return suppress_neighbours(peaks, kRawListFull + 1);
}

std::vector<Variant> pass_variants() {
    std::vector<Variant> out;
    for (std::int16_t angle : kVariantAngles)
        for (float scale : kVariantScales) out.push_back({angle, scale});
    return out;
}

}  // namespace

std::size_t matching_workers() { return static_cast<std::size_t>(tbb::this_task_arena::max_concurrency()); }

AppResult<void> opencv_match_template(const GrayImage& page, const GrayImage& tmpl, float min_score, MatchPass pass,
                                      std::vector<RawMatch>& raw) {
    constexpr std::size_t kOpenCvSideLimit = std::size_t{1} << 31;
    // Mat sizes are ints, so larger sides must be refused before the casts below.
    if (page.height >= kOpenCvSideLimit) return fail(AppError::internal("OpenCV page height is too large"));
    if (page.width >= kOpenCvSideLimit) return fail(AppError::internal("OpenCV page width is too large"));

    cv::Mat page_mat;
    try {
        // The cast only satisfies the Mat constructor; matching reads these pixels from several
        // workers at once and must not write them.
        page_mat = cv::Mat(static_cast<int>(page.height), static_cast<int>(page.width), CV_8UC1,
                           const_cast<std::uint8_t*>(page.pixels.data()));
    } catch (const cv::Exception& e) {
        return fail(opencv_failure("page Mat", e));
    }
    if (raw.size() > kRawListFull) return {};

    const PassSettings settings = pass_settings(pass, min_score);
    const std::vector<Variant> variants = pass_variants();
    std::vector<VariantOutcome> outcomes(variants.size());
    tbb::parallel_for(std::size_t{0}, variants.size(), [&](std::size_t i) {
        auto matches = match_variant(page_mat, page, tmpl, settings, pass, variants[i]);
        if (!matches) {
            // A failure is stored, not thrown, so the other variants finish and the merge decides
            // which error is reported.
            outcomes[i].status = fail(matches.error());
            return;
        }
        outcomes[i].survivors = std::move(*matches);
    });

    // Merged in variant order, as one variant after another would have added them.
    for (VariantOutcome& outcome : outcomes) {
        // Checked before the status, so a failure in a variant that comes after the list has
        // filled is ignored, just as a serial run would never have reached it.
        if (raw.size() > kRawListFull) return {};
        // Matches merged from earlier variants stay in `raw` when this returns an error.
        if (!outcome.status) return fail(outcome.status.error());
        // The list may end one past kRawListFull, since that is what marks it full: with 2400
        // entries there is room for 100, which makes 2500.
        const std::size_t room = kRawListFull + 1 - raw.size();
        if (outcome.survivors.size() > room) outcome.survivors.resize(room);
        raw.insert(raw.end(), outcome.survivors.begin(), outcome.survivors.end());
    }
    return {};
}

}  // namespace brev::autocount
