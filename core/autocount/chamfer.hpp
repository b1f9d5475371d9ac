#pragma once
// Shape check of raw matches: the sample's edge points, rotated and scaled,
// against the page edges inside each match box, in both directions, through
// 3-4 chamfer distance maps.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "autocount/matches.hpp"
#include "autocount/page_maps.hpp"

namespace brev::autocount {

inline constexpr std::uint16_t kChamferFar = 30000;

// 0 on mask pixels, else the 3-4 distance (3 units per pixel), 30000 where
// nothing reaches.
std::vector<std::uint16_t> chamfer_distance_map(const std::uint8_t* mask, std::size_t width, std::size_t height);

using EdgePoint = std::pair<std::uint32_t, std::uint32_t>;  // column, row

// The first point and then every k-th point after it.
std::vector<EdgePoint> subsample_points(const std::vector<EdgePoint>& points, std::size_t k);

struct ShapeVariant {
    std::string key;  // "rot60:scale0.88"
    std::vector<EdgePoint> points;
    std::vector<std::uint16_t> distance;
    std::size_t width = 0;
    std::size_t height = 0;
    std::size_t point_count = 0;  // before thinning
    float weight = 1.0f;
};

// The usable rotations and scales of the sample edges, in variant order.
std::vector<ShapeVariant> build_shape_variants(const GrayImage& sample_edges);

// Distance tolerance in map units and its integer cap, for a box of w x h.
struct ChamferTolerance {
    float units;
    std::uint32_t cap;
};
ChamferTolerance chamfer_tolerance(std::uint64_t w, std::uint64_t h);

// 1 up to 1.45 page edge pixels per sample edge point, then falling to 0.45.
float density_penalty(std::size_t box_edges, std::size_t variant_points);

// Lowest final score kept.
float chamfer_acceptance(float min_score);

// Re-scores every raw match by shape, in the raw list's order; matches that
// fail are left out. A sample without usable edges lets all matches through.
std::vector<RawMatch> verify_candidates_chamfer(std::vector<RawMatch> raw, const GrayImage& page_edges,
                                                const PixelBox& sample, float min_score);

}  // namespace brev::autocount
