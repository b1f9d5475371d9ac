/*
 * Writes candidates as JSON and holds the small rules the scan and the consolidation share: when
 * two boxes count as the same place, which mask bit an angle has, and the best-first order, in
 * which equal scores keep their earlier order.
 */
#include "autocount/matches.hpp"

#include <algorithm>

namespace brev::autocount {

Json candidate_json(const CountCandidate& c) {
    Json center = Json::object();
    center["x"] = json_f32(c.center.x);
    center["y"] = json_f32(c.center.y);
    Json bbox = Json::object();
    bbox["x"] = json_f32(c.bbox.x);
    bbox["y"] = json_f32(c.bbox.y);
    bbox["width"] = json_f32(c.bbox.width);
    bbox["height"] = json_f32(c.bbox.height);
    Json out = Json::object();
    out["center"] = std::move(center);
    out["bbox"] = std::move(bbox);
    out["score"] = json_f32(c.score);
    return out;
}

Json candidates_json(const std::vector<CountCandidate>& list) {
    Json out = Json::array();
    for (const auto& c : list) out.push_back(candidate_json(c));
    return out;
}

bool boxes_near(std::uint64_t ax, std::uint64_t ay, std::uint64_t aw, std::uint64_t ah, std::uint64_t bx,
                std::uint64_t by, std::uint64_t bw, std::uint64_t bh) {
    const auto f = [](std::uint64_t v) { return static_cast<float>(v); };
    const float acx = f(ax) + f(aw) * 0.5f;
    const float acy = f(ay) + f(ah) * 0.5f;
    const float bcx = f(bx) + f(bw) * 0.5f;
    const float bcy = f(by) + f(bh) * 0.5f;
    // The larger box sets the reach, so the test gives the same answer with the boxes swapped. Two
    // 40-pixel boxes reach 22: centres 21 apart are near, 23 apart are not. The floor of 4 pixels
    // takes over for sides of 7 or less.
    const float reach_x = std::max(4.0f, 0.55f * f(std::max(aw, bw)));
    const float reach_y = std::max(4.0f, 0.55f * f(std::max(ah, bh)));
    return std::abs(acx - bcx) < reach_x && std::abs(acy - bcy) < reach_y;
}

// 90 is entry 3 and gives 8; twelve entries fit the 16-bit mask.
std::uint16_t angle_bit(std::int16_t angle) {
    for (std::size_t i = 0; i < kScanAngles.size(); ++i)
        if (kScanAngles[i] == angle) return static_cast<std::uint16_t>(1u << i);
    return 0;
}

void sort_by_score(std::vector<RawMatch>& list) {
    std::stable_sort(list.begin(), list.end(), [](const RawMatch& a, const RawMatch& b) { return a.score > b.score; });
}

}  // namespace brev::autocount
