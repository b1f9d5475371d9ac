/*
 * Draws a plan with Cairo into an image surface and copies it out as opaque RGBA, so tests get
 * plan pixels without a PDF. Walls go down first, then hatches, symbols and labels, so later ones
 * cover earlier ones. The drawing works in points under one scale to pixels, and symbol_box
 * applies the same scale to find where a symbol landed; both must be given the same px_per_pt. The
 * grey helpers stand apart and build small images by hand.
 */
#include "support/autocount_fixtures.hpp"

#include <cairo/cairo.h>

#include <cmath>

namespace brev::testing {
namespace {

// Cairo applies the last transform first, so a shape is scaled, then turned about its own origin,
// then moved into place. The line width is set after the scale and grows with it. The colour is
// the caller's.
void draw_symbol(cairo_t* cr, const plans::Placement& p) {
    cairo_save(cr);
    cairo_translate(cr, p.x, p.y);
    cairo_rotate(cr, p.angle_deg * M_PI / 180.0);
    cairo_scale(cr, p.scale, p.scale);
    cairo_set_line_width(cr, plans::kSymbolLineWidth);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (const plans::Prim& q : plans::symbol_shape(p.kind).prims) {
        // cairo_arc would draw a line from a current point left in the path, so each primitive
        // starts with none.
        cairo_new_path(cr);
        switch (q.kind) {
            case plans::Prim::Line:
                cairo_move_to(cr, q.a, q.b);
                cairo_line_to(cr, q.c, q.d);
                cairo_stroke(cr);
                break;
            case plans::Prim::Circle:
                // For a circle c is the radius; for the rectangles c and d are width and height,
                // for a line its end point.
                cairo_arc(cr, q.a, q.b, q.c, 0, 2 * M_PI);
                cairo_stroke(cr);
                break;
            case plans::Prim::Rect:
                cairo_rectangle(cr, q.a, q.b, q.c, q.d);
                cairo_stroke(cr);
                break;
            case plans::Prim::FillRect:
                cairo_rectangle(cr, q.a, q.b, q.c, q.d);
                cairo_fill(cr);
                break;
        }
    }
    cairo_restore(cr);
}

}  // namespace

RgbaImage draw_plan_pixels(const plans::Plan& plan, float px_per_pt) {
    const int w = static_cast<int>(std::lround(plan.width * px_per_pt));
    const int h = static_cast<int>(std::lround(plan.height * px_per_pt));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    // A new RGB24 surface is black, so the paper has to be painted.
    cairo_paint(cr);
    cairo_scale(cr, px_per_pt, px_per_pt);
    for (const plans::Wall& wall : plan.walls) {
        cairo_set_source_rgb(cr, 0.15, 0.15, 0.15);
        cairo_set_line_width(cr, wall.width);
        cairo_move_to(cr, wall.x0, wall.y0);
        cairo_line_to(cr, wall.x1, wall.y1);
        cairo_stroke(cr);
    }
    for (const plans::Hatch& hatch : plan.hatches) {
        cairo_save(cr);
        cairo_rectangle(cr, hatch.x, hatch.y, hatch.w, hatch.h);
        cairo_clip(cr);
        cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
        cairo_set_line_width(cr, 0.4);
        // Each line rises at 45 degrees from the bottom edge to the top. Starting at -h fills the
        // upper left corner, and the clip cuts what hangs over. With h 10, w 20 and spacing 5, t
        // runs from -10 to 15, six lines. The spacing must be above zero or the loop does not end.
        for (float t = -hatch.h; t < hatch.w; t += hatch.spacing) {
            cairo_move_to(cr, hatch.x + t, hatch.y + hatch.h);
            cairo_line_to(cr, hatch.x + t + hatch.h, hatch.y);
        }
        cairo_stroke(cr);
        // Also lifts the clip, which would otherwise cut off whatever is drawn next.
        cairo_restore(cr);
    }
    cairo_set_source_rgb(cr, 0, 0, 0);
    for (const plans::Placement& p : plan.symbols) draw_symbol(cr, p);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    for (const plans::Label& label : plan.labels) {
        cairo_save(cr);
        cairo_set_font_size(cr, label.size);
        cairo_translate(cr, label.x, label.y);
        cairo_rotate(cr, label.angle_deg * M_PI / 180.0);
        cairo_move_to(cr, 0, 0);
        cairo_show_text(cr, label.text.c_str());
        cairo_restore(cr);
    }
    cairo_destroy(cr);
    // Cairo requires a flush before the surface's memory is read directly.
    cairo_surface_flush(surface);

    RgbaImage out;
    out.width = static_cast<std::uint32_t>(w);
    out.height = static_cast<std::uint32_t>(h);
    out.stride = out.width * 4;
    out.pixels.resize(static_cast<std::size_t>(out.stride) * out.height);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int src_stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < h; ++y) {
        // Cairo may pad its rows, so source and target each step by their own stride.
        const auto* src = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * src_stride);
        std::uint8_t* dst = out.pixels.data() + static_cast<std::size_t>(y) * out.stride;
        for (int x = 0; x < w; ++x) {
            const std::uint32_t px = src[x];
            // A pixel is one 32-bit number with red in bits 16 to 23, so shifting works in either
            // byte order. The top byte is unused in RGB24, hence the fixed alpha.
            dst[4 * x + 0] = static_cast<std::uint8_t>(px >> 16);
            dst[4 * x + 1] = static_cast<std::uint8_t>(px >> 8);
            dst[4 * x + 2] = static_cast<std::uint8_t>(px);
            dst[4 * x + 3] = 255;
        }
    }
    cairo_surface_destroy(surface);
    return out;
}

autocount::PixelBox symbol_box(const plans::Placement& p, float px_per_pt, float margin_pt) {
    const plans::Extent e = plans::symbol_extent(p);
    // Rounds outwards so that partly covered pixels count. From 10.2 to 20.1 pt with margin 1 at 2
    // px per pt, the box runs from 18 to 43, 25 wide. The near edge less the margin must not be
    // negative, as the result is unsigned.
    const auto lo = [&](float v) { return static_cast<std::size_t>(std::floor((v - margin_pt) * px_per_pt)); };
    const auto hi = [&](float v) { return static_cast<std::size_t>(std::ceil((v + margin_pt) * px_per_pt)); };
    return {lo(e.x0), lo(e.y0), hi(e.x1) - lo(e.x0), hi(e.y1) - lo(e.y0)};
}

RgbaImage grey_image(std::uint32_t width, std::uint32_t height, std::uint8_t grey) {
    RgbaImage out;
    out.width = width;
    out.height = height;
    out.stride = width * 4;
    out.pixels.assign(static_cast<std::size_t>(out.stride) * height, grey);
    // The fill also wrote the grey into the alpha bytes; this makes them opaque again.
    for (std::size_t i = 3; i < out.pixels.size(); i += 4) out.pixels[i] = 255;
    return out;
}

// Leaves alpha as it is. The point must lie inside the image, since no bounds are checked.
void set_grey(RgbaImage& image, std::uint32_t x, std::uint32_t y, std::uint8_t grey) {
    std::uint8_t* p = image.pixels.data() + static_cast<std::size_t>(y) * image.stride + 4 * x;
    p[0] = p[1] = p[2] = grey;
}

}  // namespace brev::testing
