#pragma once
// One matching pass: every rotation and scale of a template correlated with a
// page image by OpenCV, peaks collected, neighbours suppressed.
#include <array>
#include <cstdint>
#include <vector>

#include "autocount/matches.hpp"
#include "autocount/page_maps.hpp"
#include "common/app_error.hpp"

namespace brev::autocount {

enum class MatchPass { Gray, Edge, Ink };

// Rotation outer, scale inner: 24 variants, in this order everywhere.
inline constexpr std::array<std::int16_t, 8> kVariantAngles{0, 60, 90, 120, 180, 240, 270, 300};
inline constexpr std::array<float, 3> kVariantScales{0.88f, 1.00f, 1.14f};

struct PassSettings {
    int method;       // OpenCV TemplateMatchModes value
    float threshold;  // on the raw correlation
    float weight;
    std::uint8_t background;  // of rotated variants
};
PassSettings pass_settings(MatchPass pass, float min_score);

float rotation_weight(std::int16_t angle_deg);
float scale_weight(float scale);

// Limits that keep one request's peak lists bounded.
inline constexpr std::size_t kRawListFull = 2499;  // more than this: further variants skipped
inline constexpr std::size_t kPeakCutAt = 6145;
inline constexpr std::size_t kPeakCutTo = 3072;
// A plateau of cells covers one symbol, so the final cut must keep as many
// cells as the in-row cut does, or a busy sheet loses most of its copies.
inline constexpr std::size_t kPeaksBeforeSuppression = kPeakCutTo;

// Greedy suppression in list order, keeping at most `limit` survivors.
std::vector<RawMatch> suppress_neighbours(const std::vector<RawMatch>& peaks, std::size_t limit);

// Workers the variants of a pass are spread over.
std::size_t matching_workers();

// Runs the 24 variants of one pass side by side on the TBB workers and
// appends their matches to `raw` in variant order, as a serial run would;
// each variant adds its survivors until the list is full.
AppResult<void> opencv_match_template(const GrayImage& page, const GrayImage& tmpl, float min_score, MatchPass pass,
                                      std::vector<RawMatch>& raw);

}  // namespace brev::autocount
