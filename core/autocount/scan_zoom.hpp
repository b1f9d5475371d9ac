#pragma once
// The zoom at which the page is rendered for matching: fine enough that the
// sample's shorter side is about 16 pixels, coarse enough that the page stays
// within the pixel budget and the renderer's size limits.
#include <cstdint>

#include "mupdf_wrapper/mupdf_doc.hpp"

namespace brev::autocount {

inline constexpr float kPixelBudget = 8000000.0f;
inline constexpr float kBudgetFloorZoom = 0.65f;

float initial_scan_zoom(float width, float height, float zoom);

struct BudgetedZoom {
    float zoom;
    float estimated_pixels;
    bool reduced;
};
BudgetedZoom apply_pixel_budget(const PageBounds& page, float scan_zoom);

// Whether a whole-page render at `zoom` passes the renderer's limits (at most
// 16384 pixels a side and 32,000,000 in all, sizes as the renderer rounds them).
bool render_fits(const PageBounds& page, float zoom);
// Whether the page at `zoom` is an image the renderer's arithmetic can size:
// at least one pixel a side, without overflow. The interface's pixel space is
// such an image, so a zoom outside this frames no real region.
bool page_image_zoom_valid(const PageBounds& page, float zoom);
// The zoom lowered, when needed, until the render fits; unchanged otherwise.
float fit_render_limits(const PageBounds& page, float zoom);

}  // namespace brev::autocount
