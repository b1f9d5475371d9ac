#pragma once
// Plans drawn straight into pixels with Cairo, for the matcher's tests that
// need no PDF; the same shapes as the generated plan PDFs.
#include "autocount/matches.hpp"
#include "mupdf_wrapper/mupdf_doc.hpp"
#include "support/autocount_plans.hpp"

namespace brev::testing {

// The plan at `px_per_pt` pixels per point, white paper, opaque RGBA.
RgbaImage draw_plan_pixels(const plans::Plan& plan, float px_per_pt);

// The pixels a placed symbol covers, with `margin_pt` around it.
autocount::PixelBox symbol_box(const plans::Placement& p, float px_per_pt, float margin_pt);

// A W x H RGBA image filled with one grey, for hand-made pixel cases.
RgbaImage grey_image(std::uint32_t width, std::uint32_t height, std::uint8_t grey);
void set_grey(RgbaImage& image, std::uint32_t x, std::uint32_t y, std::uint8_t grey);

}  // namespace brev::testing
