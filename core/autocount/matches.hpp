#pragma once
// The records that flow through counting: raw matches in scan pixels, and the
// candidates the interface receives in its own pixels.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/json_text.hpp"

namespace brev::autocount {

// Every angle a sample is turned to anywhere in counting, in degrees: the
// matching passes' and the four diagonals.
inline constexpr std::array<std::int16_t, 12> kScanAngles{0, 45, 60, 90, 120, 135, 180, 225, 240, 270, 300, 315};

// Bit i stands for kScanAngles[i]; 0 for an angle not in it.
std::uint16_t angle_bit(std::int16_t angle);

// One match in scan pixels; `score` is the matching score, then the verified
// score, then the cluster score. `angle` and `scale` name the template
// variant that made it, so a later stage can compare the same variant;
// `angles` holds the angle_bit of every angle a cluster member was found at.
struct RawMatch {
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    float score = 0.0f;
    std::int16_t angle = 0;
    float scale = 1.0f;
    std::uint16_t angles = 0;
};

struct CandidateRect {
    float x = 0, y = 0, width = 0, height = 0;
};
struct CandidatePoint {
    float x = 0, y = 0;
};
struct CountCandidate {
    CandidateRect bbox;
    CandidatePoint center;
    float score = 0.0f;
};

// {"center":{x,y},"bbox":{x,y,width,height},"score"} with 32-bit float texts.
Json candidate_json(const CountCandidate& c);
Json candidates_json(const std::vector<CountCandidate>& list);

// A rectangle in scan pixels.
struct PixelBox {
    std::size_t col = 0;
    std::size_t row = 0;
    std::size_t width = 0;
    std::size_t height = 0;
};

// Centre-distance test relative to size, shared by peak suppression and
// consolidation: the same symbol found twice lies within about half its size.
bool boxes_near(std::uint64_t ax, std::uint64_t ay, std::uint64_t aw, std::uint64_t ah, std::uint64_t bx,
                std::uint64_t by, std::uint64_t bw, std::uint64_t bh);
inline bool matches_near(const RawMatch& a, const RawMatch& b) {
    return boxes_near(a.x, a.y, a.width, a.height, b.x, b.y, b.width, b.height);
}

// Stable, best first.
void sort_by_score(std::vector<RawMatch>& list);

}  // namespace brev::autocount
