/*
 * Picks a render zoom from the sample's size, lowers it by the square root of any excess over the
 * pixel budget, and can shrink it further to the renderer's hard limits. The functions are pure,
 * and each takes a zoom, so one's result can feed the next. The limit checks share render_side, so
 * they agree on rounding.
 */
#include "autocount/scan_zoom.hpp"

#include <algorithm>
#include <cmath>

namespace brev::autocount {
namespace {

constexpr std::int64_t kMaxSide = 16384;
constexpr std::int64_t kMaxPixels = 32000000;

// The renderer's own size arithmetic: 32-bit floats truncated toward zero.
std::int64_t render_side(float lo, float hi, float zoom) {
    const float v = zoom * hi - zoom * lo + 0.5f;
    // The negative result marks a size that cannot be represented; callers reject it by requiring
    // at least 1.
    if (!std::isfinite(v) || v > 2147483647.0f || v < -2147483648.0f) return -2147483648LL;
    return static_cast<std::int64_t>(static_cast<std::int32_t>(v));
}

}  // namespace

float initial_scan_zoom(float width, float height, float zoom) {
    const float s = std::min(width, height) / zoom;
    // A sample 24 pixels across at zoom 2 measures 12 at zoom 1, so t is 16 / 12, about 1.33.
    const float t = std::clamp(16.0f / std::max(s, 1.0f), 1.0f, 1.75f);
    return std::clamp(std::min(zoom, t), 0.75f, 1.75f);
}

BudgetedZoom apply_pixel_budget(const PageBounds& page, float scan_zoom) {
    const float est = std::max(std::abs(page.x1 - page.x0), 1.0f) * scan_zoom *
                      std::max(std::abs(page.y1 - page.y0), 1.0f) * scan_zoom;
    if (!(est > kPixelBudget)) return {scan_zoom, est, false};
    // The floor can leave the page over budget: 5000 by 5000 at zoom 1 asks for 0.566 but gets
    // 0.65.
    return {std::max(kBudgetFloorZoom, scan_zoom * std::sqrt(kPixelBudget / est)), est, true};
}

bool render_fits(const PageBounds& page, float zoom) {
    const std::int64_t w = render_side(page.x0, page.x1, zoom);
    const std::int64_t h = render_side(page.y0, page.y1, zoom);
    return w >= 1 && h >= 1 && w <= kMaxSide && h <= kMaxSide && w * h <= kMaxPixels;
}

bool page_image_zoom_valid(const PageBounds& page, float zoom) {
    return std::isfinite(zoom) && zoom > 0 && render_side(page.x0, page.x1, zoom) >= 1 &&
           render_side(page.y0, page.y1, zoom) >= 1;
}

float fit_render_limits(const PageBounds& page, float zoom) {
    const std::int64_t w = render_side(page.x0, page.x1, zoom);
    const std::int64_t h = render_side(page.y0, page.y1, zoom);
    // A page too small to render at any zoom is left to the renderer's error.
    if (w < 1 || h < 1 || render_fits(page, zoom)) return zoom;
    const double wd = static_cast<double>(w);
    const double hd = static_cast<double>(h);
    const double factor = std::min({1.0, kMaxSide / wd, kMaxSide / hd, std::sqrt(kMaxPixels / (wd * hd))});
    float fitted = static_cast<float>(zoom * factor);
    // Rounding can leave a side one pixel over, hence the small steps down.
    for (int i = 0; i < 64 && !render_fits(page, fitted); ++i) fitted *= 0.999f;
    return fitted;
}

}  // namespace brev::autocount
