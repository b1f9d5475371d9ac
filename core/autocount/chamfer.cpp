/*
 * Re-scores template matches by how well the edges in each match's box fit the edges of the
 * sample. The sample's edge mask is turned and scaled into variants, and distance maps are built
 * for each variant and once for the whole page. Each match is paired with the variant nearest its
 * size and measured both ways: variant points against the page's map, and the box's edge pixels
 * against the variant's map. The blend of that shape score with the matching score decides whether
 * the match stays and replaces its score. Matches that cannot be measured stay only on a high
 * matching score, at a reduced value.
 */
#include "autocount/chamfer.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "autocount/stage_clock.hpp"
#include "autocount/template_match.hpp"
#include "autocount/verbose.hpp"
#include "common/json_text.hpp"

namespace brev::autocount {
namespace {

constexpr std::size_t kFewestVariantPoints = 8;
// Thinning starts at twice the target, where the stride first reaches 2: 839 points are all kept,
// 840 become 420, and 1259 still use stride 2 and leave 630.
constexpr std::size_t kThinFrom = 840;
constexpr std::size_t kThinTarget = 420;
constexpr float kLargestMismatch = 0.48f;

// Saturates at 65535, because a wrapped sum would come out small and pass for a pixel close to an
// edge.
std::uint16_t step(std::uint16_t from, std::uint16_t cost) {
    return static_cast<std::uint16_t>(std::min<std::uint32_t>(std::uint32_t{from} + cost, 65535));
}

// Small handicap for variants that are resized or turned: scale 1.1 at a nonzero angle gives (1 -
// 0.022) * 0.96, about 0.94.
float shape_weight(float scale, std::int16_t angle) {
    return std::clamp((1.0f - 0.22f * std::abs(scale - 1.0f)) * (angle == 0 ? 1.00f : 0.96f), 0.0f, 1.0f);
}

// Fallback of a match whose shape cannot be compared: kept on its matching
// score alone when that is high enough.
std::optional<float> fallback(float score, float least, float factor) {
    if (score >= least) return std::min(1.0f, factor * score);
    return std::nullopt;
}

// Figures for the closing log line. Matches settled by the fallback count as neither verified nor
// rejected.
struct Tally {
    std::size_t kept = 0;
    std::size_t rejected = 0;
    std::size_t verified = 0;
};

// Compares box sizes only, summing the relative difference of each side: a 40x40 variant against a
// 50x40 match gives 10/50 + 0 = 0.2. On a tie the variant built first wins. The list must not be
// empty.
const ShapeVariant& closest_variant(const std::vector<ShapeVariant>& variants, std::uint64_t w, std::uint64_t h,
                                    float& mismatch) {
    const auto ratio = [](std::uint64_t a, std::uint64_t b) {
        return static_cast<float>(a > b ? a - b : b - a) / static_cast<float>(std::max(a, b));
    };
    const ShapeVariant* best = &variants.front();
    mismatch = std::numeric_limits<float>::infinity();
    for (const ShapeVariant& v : variants) {
        const float m = ratio(v.width, w) + ratio(v.height, h);
        if (m < mismatch) {
            mismatch = m;
            best = &v;
        }
    }
    return *best;
}

std::optional<float> verify_one(const RawMatch& m, const std::vector<ShapeVariant>& variants,
                                const GrayImage& page_edges, const std::vector<std::uint16_t>& page_distance,
                                float min_score, Tally& tally) {
    const float f = m.score;
    float mismatch = 0;
    const ShapeVariant& v = closest_variant(variants, m.width, m.height, mismatch);
    // No variant is near this size, so a shape score would mean little. A matching score of 0.80
    // is kept as 0.72 * 0.80 = 0.576; below 0.74 the match is dropped.
    if (mismatch > kLargestMismatch) return fallback(f, 0.74f, 0.72f);

    const std::uint64_t w = m.width;
    const std::uint64_t h = m.height;
    const auto unscorable = [&] { return fallback(f, 0.84f, 0.62f); };
    // Everything below indexes the page as (m.y + row) * width + m.x + col and clamps to w - 1 and
    // h - 1 in unsigned arithmetic, so an empty box or one past the page edge has to leave here.
    if (w == 0 || h == 0 || m.x + w > page_edges.width || m.y + h > page_edges.height || v.points.empty())
        return unscorable();

    const ChamferTolerance tol = chamfer_tolerance(w, h);
    const float scale_units = std::max(tol.units, 1.0f);

    std::uint64_t forward_sum = 0;
    const float vw = static_cast<float>(std::max<std::size_t>(v.width, 1));
    const float vh = static_cast<float>(std::max<std::size_t>(v.height, 1));
    // Forward direction: is there page ink wherever the variant has an edge? Pixel centres are
    // mapped into the box, so px 5 of a 20 wide variant lands in a 30 wide box at floor(5.5 * 30 /
    // 20) = 8. The map covers the whole page, so an edge just outside the box still counts as
    // near.
    for (const auto& [px, py] : v.points) {
        const auto bx = std::min<std::uint64_t>(
            static_cast<std::uint64_t>(std::floor((static_cast<float>(px) + 0.5f) * static_cast<float>(w) / vw)),
            w - 1);
        const auto by = std::min<std::uint64_t>(
            static_cast<std::uint64_t>(std::floor((static_cast<float>(py) + 0.5f) * static_cast<float>(h) / vh)),
            h - 1);
        // The cap limits what one point can cost, so a missing stroke weighs by its number of
        // points and not by how far away the next edge lies.
        forward_sum += std::min<std::uint32_t>(tol.cap, page_distance[(m.y + by) * page_edges.width + m.x + bx]);
    }
    const float forward = std::clamp(
        1.0f - (static_cast<float>(forward_sum) / static_cast<float>(v.points.size())) / scale_units, 0.0f, 1.0f);

    std::size_t box_edges = 0;
    for (std::uint64_t r = 0; r < h; ++r) {
        const std::uint8_t* row = page_edges.pixels.data() + (m.y + r) * page_edges.width + m.x;
        box_edges += static_cast<std::size_t>(std::count_if(row, row + w, [](std::uint8_t p) { return p != 0; }));
    }
    // A nearly blank box gives no basis for the reverse direction. A variant of 100 points asks
    // for 25 edge pixels, one of 15 points for 3.
    const std::size_t least_edges = v.point_count < 16 ? 3 : v.point_count / 4;
    if (box_edges < least_edges) return unscorable();

    // Stride that bounds the reverse work on dense boxes: 1000 edge pixels give k = 2 and 500
    // lookups.
    const std::size_t k = std::max<std::size_t>(1, box_edges / kThinTarget);
    std::uint64_t reverse_sum = 0;
    std::size_t used = 0;
    std::size_t seen = 0;
    for (std::uint64_t r = 0; r < h; ++r) {
        const std::uint8_t* row = page_edges.pixels.data() + (m.y + r) * page_edges.width + m.x;
        for (std::uint64_t c = 0; c < w; ++c) {
            // The short circuit makes seen count edge pixels only, so every k-th edge pixel is
            // used, not every k-th column.
            if (row[c] == 0 || ++seen % k != 0) continue;
            const auto col = std::min<std::size_t>(
                static_cast<std::size_t>(
                    std::floor((static_cast<float>(c) + 0.5f) * static_cast<float>(v.width) / static_cast<float>(w))),
                v.width - 1);
            const auto vrow = std::min<std::size_t>(
                static_cast<std::size_t>(
                    std::floor((static_cast<float>(r) + 0.5f) * static_cast<float>(v.height) / static_cast<float>(h))),
                v.height - 1);
            reverse_sum += std::min<std::uint32_t>(tol.cap, v.distance[vrow * v.width + col]);
            ++used;
        }
    }
    if (used == 0) return unscorable();
    const float reverse =
        std::clamp(1.0f - (static_cast<float>(reverse_sum) / static_cast<float>(used)) / scale_units, 0.0f, 1.0f);

    // Takes point_count, the number before thinning, since box_edges is not thinned either. With
    // 2000 points thinned to 500, the thinned number would make a perfect copy look four times too
    // dense.
    const float penalty = density_penalty(box_edges, v.point_count);
    const float shape = std::clamp((0.68f * forward + 0.32f * reverse) * penalty * v.weight, 0.0f, 1.0f);
    ++tally.verified;
    // A poor shape is refused whatever the matching score, which could otherwise lift it over the
    // acceptance level in the blend below.
    if (shape < 0.34f) {
        ++tally.rejected;
        return std::nullopt;
    }
    // Example: a matching score of 0.70 and a shape of 0.60 give 0.322 + 0.324 = 0.646.
    const float final_score = std::clamp(0.46f * f + 0.54f * shape, 0.0f, 1.0f);
    if (final_score < chamfer_acceptance(min_score)) {
        ++tally.rejected;
        return std::nullopt;
    }
    return final_score;
}

}  // namespace

// Two-pass distance transform: a straight step costs 3 and a diagonal one 4, so distances are
// about three times the pixel count. A pixel two columns and one row from the nearest edge gets 3
// + 4 = 7. A mask without edges stays at kChamferFar throughout.
std::vector<std::uint16_t> chamfer_distance_map(const std::uint8_t* mask, std::size_t width, std::size_t height) {
    std::vector<std::uint16_t> d(width * height);
    for (std::size_t i = 0; i < d.size(); ++i) d[i] = mask[i] != 0 ? 0 : kChamferFar;
    for (std::size_t r = 0; r < height; ++r) {
        std::uint16_t* row = d.data() + r * width;
        const std::uint16_t* up = r > 0 ? row - width : nullptr;
        for (std::size_t c = 0; c < width; ++c) {
            std::uint16_t v = row[c];
            if (c > 0) v = std::min(v, step(row[c - 1], 3));
            if (up) {
                v = std::min(v, step(up[c], 3));
                if (c > 0) v = std::min(v, step(up[c - 1], 4));
                if (c + 1 < width) v = std::min(v, step(up[c + 1], 4));
            }
            row[c] = v;
        }
    }
    // The first pass only carried distances from the left and from above; this one runs backwards
    // to bring them from the right and below, and needs the first pass's results in place.
    for (std::size_t r = height; r-- > 0;) {
        std::uint16_t* row = d.data() + r * width;
        const std::uint16_t* down = r + 1 < height ? row + width : nullptr;
        for (std::size_t c = width; c-- > 0;) {
            std::uint16_t v = row[c];
            if (c + 1 < width) v = std::min(v, step(row[c + 1], 3));
            if (down) {
                v = std::min(v, step(down[c], 3));
                if (c + 1 < width) v = std::min(v, step(down[c + 1], 4));
                if (c > 0) v = std::min(v, step(down[c - 1], 4));
            }
            row[c] = v;
        }
    }
    return d;
}

std::vector<EdgePoint> subsample_points(const std::vector<EdgePoint>& points, std::size_t k) {
    if (k <= 1) return points;
    std::vector<EdgePoint> out;
    out.reserve(points.size() / k + 1);
    for (std::size_t i = 0; i < points.size(); i += k) out.push_back(points[i]);
    return out;
}

std::vector<ShapeVariant> build_shape_variants(const GrayImage& sample_edges) {
    std::vector<ShapeVariant> variants;
    for (std::int16_t angle : kVariantAngles) {
        for (float scale : kVariantScales) {
            const GrayImage mask = rotate_scale_mask(sample_edges, scale, angle, 0);
            std::vector<EdgePoint> points;
            for (std::size_t r = 0; r < mask.height; ++r)
                for (std::size_t c = 0; c < mask.width; ++c)
                    if (mask.pixels[r * mask.width + c] != 0)
                        points.emplace_back(static_cast<std::uint32_t>(c), static_cast<std::uint32_t>(r));
            // Too few points would fit almost anywhere. If every variant falls out here, the
            // caller gets an empty list.
            if (points.size() < kFewestVariantPoints) continue;
            ShapeVariant v;
            v.key = "rot" + std::to_string(angle) + ":scale" + format_fixed(scale, 2);
            // Must be read before the next statement, which may move the points away.
            v.point_count = points.size();
            v.points =
                points.size() >= kThinFrom ? subsample_points(points, points.size() / kThinTarget) : std::move(points);
            v.distance = chamfer_distance_map(mask.pixels.data(), mask.width, mask.height);
            v.width = mask.width;
            v.height = mask.height;
            v.weight = shape_weight(scale, angle);
            variants.push_back(std::move(v));
        }
    }
    return variants;
}

// Distance at which a point's fit reaches zero, in the map's units of 3 per pixel: a 40x60 box
// gives 4.4 pixels, so 13.2 units and a cap of 13. At the upper limit of 16.5 units the cap rounds
// to 17, and the clamps in verify_one keep the score from going below 0.
ChamferTolerance chamfer_tolerance(std::uint64_t w, std::uint64_t h) {
    const float units = std::clamp(0.11f * static_cast<float>(std::min(w, h)), 1.4f, 5.5f) * 3.0f;
    return {units, static_cast<std::uint32_t>(std::round(units))};
}

// Lowers the score of boxes much busier than the symbol, where some edge is near every point by
// chance. Up to 1.45 times the variant's points is free; 3 times gives 1 - 0.16 * 1.55 = 0.752,
// and the floor is 0.45.
float density_penalty(std::size_t box_edges, std::size_t variant_points) {
    const float ratio = static_cast<float>(box_edges) / static_cast<float>(std::max<std::size_t>(variant_points, 1));
    if (ratio <= 1.45f) return 1.0f;
    return std::clamp(1.0f - 0.16f * (ratio - 1.45f), 0.45f, 1.0f);
}

// The limits hold at both ends: a minimum of 0.45 asks for 0.46, 0.60 for 0.55 and 0.80 for 0.68.
float chamfer_acceptance(float min_score) { return std::clamp(min_score - 0.05f, 0.46f, 0.68f); }

std::vector<RawMatch> verify_candidates_chamfer(std::vector<RawMatch> raw, const GrayImage& page_edges,
                                                const PixelBox& sample, float min_score) {
    const Clock::time_point start = Clock::now();
    const StageTimer timer(Stage::Chamfer);
    const std::vector<ShapeVariant> variants = build_shape_variants(crop_mask_region(page_edges, sample));
    // Without a usable shape there is nothing to compare, so all matches pass with their scores
    // unchanged.
    if (variants.empty()) {
        verbose_line(stdout, "chamfer:skip reason=no_template_edges input=" + std::to_string(raw.size()) +
                                 " elapsed_ms=" + std::to_string(elapsed_ms(start)));
        return raw;
    }
    const Clock::time_point distance_start = Clock::now();
    const std::vector<std::uint16_t> page_distance =
        chamfer_distance_map(page_edges.pixels.data(), page_edges.width, page_edges.height);
    verbose_line(stdout, "chamfer:distance_done variants=" + std::to_string(variants.size()) +
                             " elapsed_ms=" + std::to_string(elapsed_ms(distance_start)));

    Tally tally;
    std::vector<RawMatch> kept;
    // Survivors keep their input order, so the list is not sorted by the new scores.
    for (RawMatch& m : raw) {
        if (const auto score = verify_one(m, variants, page_edges, page_distance, min_score, tally)) {
            m.score = *score;
            kept.push_back(m);
        }
    }
    tally.kept = kept.size();
    verbose_line(stdout, "chamfer:complete input=" + std::to_string(tally.kept + tally.rejected) +
                             " kept=" + std::to_string(tally.kept) + " rejected=" + std::to_string(tally.rejected) +
                             " verified=" + std::to_string(tally.verified) +
                             " variants=" + std::to_string(variants.size()) + " best_variant=" + variants.front().key +
                             " elapsed_ms=" + std::to_string(elapsed_ms(start)));
    return kept;
}

}  // namespace brev::autocount
