#pragma once
// Verification of the candidates the scan finds, at the zoom the user framed
// the sample at: each candidate's neighbourhood alone is rendered there and
// correlated with the sample in the candidate's variant. The scan sees a
// symbol at about 16 pixels, where a circled letter, the letter alone and a
// tag of the same size look alike; at the framed zoom they do not.
#include <cstdint>
#include <functional>
#include <vector>

#include "autocount/matches.hpp"
#include "autocount/page_maps.hpp"
#include "common/app_error.hpp"

namespace brev::autocount {

// Pixels of the page at the verification zoom, counted from the page's
// top-left corner; they may reach past the page (white there).
struct PixelRect {
    std::int64_t col = 0;
    std::int64_t row = 0;
    std::size_t width = 0;
    std::size_t height = 0;
};

// The page's grey in `rect` at the verification zoom. Called from several
// workers at once, so it must be safe to call concurrently.
using RegionRenderer = std::function<AppResult<GrayImage>(const PixelRect& rect)>;

// The sample is verified in at most this many pixels.
inline constexpr float kVerifyPixels = 128.0f * 128.0f;

// The interface's zoom, lowered for a sample that would exceed the pixel bound.
float verification_zoom(float width, float height, float zoom);

struct VerifyRequest {
    float x, y, width, height;  // the sample in interface pixels
    float zoom;                 // of the interface
    float scan_zoom;            // the coarse matches' zoom
    float verify_zoom;          // from verification_zoom
    float min_score;
};

// Score of a correlation: 1 for the same pixels, falling linearly to 0 at the
// correlation a shape that merely shares the sample's strokes reaches.
float verified_score(float correlation);

// Every coarse match (at most the answer's cap of them) re-scored at the
// verification zoom, its box taken from the best position there; those below
// the minimum score are left out and neighbours that landed on the same
// symbol merged. Best first, in interface pixels.
AppResult<std::vector<CountCandidate>> verify_candidates(const std::vector<RawMatch>& coarse, const VerifyRequest& req,
                                                         const RegionRenderer& render);

}  // namespace brev::autocount
