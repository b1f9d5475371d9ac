/*
 * Paints the markups of one page onto a transparent cairo image and returns it as PNG bytes.
 * render_page_markups_png checks the size, shifts the page so that (x0, y0) becomes the image's
 * top-left corner, then reads each markup's JSON properties into a Style and lets Painter draw it
 * by type, in the order given. All drawing goes through one cairo context, whose path, paint and
 * line settings carry over between calls, so the drawing methods start a new path and set the
 * paint they need. Cairo remembers its first error, which is why the drawing status is checked
 * once at the end.
 */
#include "commands/markup_raster.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>
#include <optional>

#include "common/json_text.hpp"

namespace brev {
namespace {

// -1 marks a character that is no hex digit; hex_pair tests for it.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One byte from two characters: two hex digits, or '+' and one digit.
int hex_pair(char a, char b) {
    // "+F" gives 15, and a bad character after the plus gives 0.
    if (a == '+') return std::max(hex_digit(b), 0);
    const int hi = hex_digit(a), lo = hex_digit(b);
    // One bad character zeroes the whole byte: "1G" is 0, not 16.
    if (hi < 0 || lo < 0) return 0;
    return hi * 16 + lo;
}

// "12.0" becomes "12" while "12.5" stays; the length test keeps a bare ".0" whole.
std::string strip_whole(std::string s) {
    if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
    return s;
}

// Channels from 0 to 1, colour not premultiplied by alpha, as cairo_set_source_rgba takes them.
struct Rgba {
    double r, g, b, a;
};

// Clamped before the cast, since converting a double outside the range of a byte is undefined. The
// fraction is cut off, not rounded: 0.5 gives 127.5 and so 127.
std::uint8_t quantize(double v) { return static_cast<std::uint8_t>(std::trunc(std::clamp(v * 255.0, 0.0, 255.0))); }

// alpha stays empty when the markup gives none, because the fallback depends on the use: 102 for
// the fill of an area, 255 elsewhere.
struct Style {
    std::array<std::uint8_t, 3> rgb{};
    std::optional<std::uint8_t> alpha;
    double thickness = 2.0;

    Rgba paint(std::uint8_t a) const { return {rgb[0] / 255.0, rgb[1] / 255.0, rgb[2] / 255.0, a / 255.0}; }
    Rgba paint() const { return paint(alpha.value_or(255)); }
};

// The pointer refers into props and lives only as long as it. A key holding JSON null still yields
// a pointer, so it counts as present when read_style chooses between `alpha` and `opacity`.
const Json* property(const Json& props, const char* key) {
    if (!props.is_object()) return nullptr;
    auto it = props.find(key);
    return it == props.end() ? nullptr : &*it;
}

// Integers and fractions both count; a number written as a string does not.
std::optional<double> number_property(const Json& props, const char* key) {
    const Json* v = property(props, key);
    if (v == nullptr || !v->is_number()) return std::nullopt;
    return v->get<double>();
}

// A missing or non-string colour becomes red, whereas a string that cannot be parsed becomes
// black, because parse_hex_color answers zeros for it.
Style read_style(const Json& props) {
    Style s;
    const Json* color = property(props, "color");
    const auto rgb = parse_hex_color(color != nullptr && color->is_string() ? color->get_ref<const std::string&>()
                                                                             : std::string("#ff0000"));
    for (int i = 0; i < 3; ++i) s.rgb[i] = quantize(static_cast<double>(rgb[i]));
    // `opacity` counts only when `alpha` is absent, not when it is ill-typed.
    const char* alpha_key = property(props, "alpha") != nullptr ? "alpha" : "opacity";
    if (auto a = number_property(props, alpha_key)) s.alpha = quantize(*a);
    s.thickness = number_property(props, "thickness").value_or(2.0);
    return s;
}

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
using Context = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;

bool finite(const markup::export_form::Point& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// The path's finite points, widened to 64 bits.
std::vector<std::pair<double, double>> path_points(const std::vector<markup::export_form::Point>& path) {
    std::vector<std::pair<double, double>> out;
    out.reserve(path.size());
    // Dropping a point joins its neighbours directly. Callers count what remains, so a triangle
    // with one NaN corner has two points and is not filled.
    for (const auto& p : path)
        if (finite(p)) out.emplace_back(p.x, p.y);
    return out;
}

class Painter {
public:
    // Borrows the context, which must outlive the painter.
    explicit Painter(cairo_t* cr) : cr_(cr) {}

    void set_paint(const Rgba& c) { cairo_set_source_rgba(cr_, c.r, c.g, c.b, c.a); }
    void set_stroke(double width) {
        cairo_set_line_width(cr_, width);
        cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
        cairo_set_line_cap(cr_, CAIRO_LINE_CAP_ROUND);
        cairo_set_miter_limit(cr_, 4.0);
    }

    // All rings go into one path and are filled together, so overlapping translucent rings do not
    // darken each other. With the winding rule set by the renderer, an inner ring running the
    // opposite way cuts a hole, and one running the same way stays filled. Rings with fewer than 3
    // finite points are left out.
    void area(const ExportMarkup& m, const Style& style, bool outline) {
        cairo_new_path(cr_);
        bool any = false;
        for (const auto& path : m.paths) {
            const auto pts = path_points(path);
            if (pts.size() < 3) continue;
            cairo_move_to(cr_, pts[0].first, pts[0].second);
            for (std::size_t i = 1; i < pts.size(); ++i) cairo_line_to(cr_, pts[i].first, pts[i].second);
            cairo_close_path(cr_);
            any = true;
        }
        if (!any) return;
        // Without an alpha the fill gets 102 of 255, which is 40 percent.
        set_paint(style.paint(style.alpha.value_or(102)));
        if (!outline) {
            cairo_fill(cr_);
            return;
        }
        // Keeps the path for the outline, which a plain fill would discard. The outline is opaque
        // whatever alpha the markup has.
        cairo_fill_preserve(cr_);
        set_paint(style.paint(255));
        set_stroke(style.thickness);
        cairo_stroke(cr_);
    }

    // Each path is stroked by itself, so translucent paths that cross darken where they meet.
    // Paint and stroke settings are made once, as neither the loop nor arrowhead changes them.
    void polylines(const ExportMarkup& m, const Style& style, bool arrowheads) {
        set_paint(style.paint());
        set_stroke(style.thickness);
        for (const auto& path : m.paths) {
            const auto pts = path_points(path);
            if (pts.empty()) continue;
            cairo_new_path(cr_);
            cairo_move_to(cr_, pts[0].first, pts[0].second);
            for (std::size_t i = 1; i < pts.size(); ++i) cairo_line_to(cr_, pts[i].first, pts[i].second);
            cairo_stroke(cr_);
            if (arrowheads && pts.size() >= 2) arrowhead(pts.front(), pts.back());
        }
    }

    void counts(const ExportMarkup& m, const Style& style) {
        const Json* shape_value = property(m.properties, "shape");
        const std::string shape = shape_value != nullptr && shape_value->is_string() ? shape_value->get<std::string>()
                                                                                     : std::string("circle");
        // Half the symbol's extent: 20 draws a circle of radius 20 or a square with sides of 40.
        const double s = number_property(m.properties, "symbolSize").value_or(20.0);
        const auto w = number_property(m.properties, "exportWidth");
        const auto h = number_property(m.properties, "exportHeight");
        // A custom size needs both numbers; one alone is ignored and symbolSize applies.
        const bool custom = w.has_value() && h.has_value();
        for (const auto& path : m.paths) {
            const auto pts = path_points(path);
            if (pts.empty()) continue;
            std::cout << "DEBUG COUNT: id=" << m.id << ", shape=" << shape << ", size=" << log_number(s)
                      << ", has_custom=" << (custom ? "true" : "false") << ", export_w=" << debug_optional(w)
                      << ", export_h=" << debug_optional(h) << std::endl;
            for (const auto& [x, y] : pts) {
                // Passes both sizes or neither, since symbol_path tests only w before it uses h.
                symbol_path(shape, x, y, s, custom ? w : std::nullopt, custom ? h : std::nullopt);
                // Set again for every symbol, because the outline of the one before left the paint
                // black.
                set_paint(style.paint());
                cairo_fill_preserve(cr_);
                set_paint({0, 0, 0, 1});
                set_stroke(1.0);
                cairo_stroke(cr_);
            }
        }
        set_paint(style.paint());
    }

private:
    static std::string debug_optional(const std::optional<double>& v) {
        if (!v) return "None";
        return "Some(" + format_f64(*v) + ")";
    }

    // The tip is the path's first point, with two barbs 10 units long at 30 degrees to either side
    // of the line towards the last point; bends between are ignored. From (0, 0) to (100, 0) the
    // barbs end near (8.66, 5) and (8.66, -5). If both points coincide, atan2 gives 0 and the
    // barbs point right.
    void arrowhead(std::pair<double, double> first, std::pair<double, double> last) {
        const double theta = std::atan2(last.second - first.second, last.first - first.first);
        for (double side : {-M_PI / 6, M_PI / 6}) {
            cairo_new_path(cr_);
            cairo_move_to(cr_, first.first, first.second);
            cairo_line_to(cr_, first.first + 10 * std::cos(theta + side), first.second + 10 * std::sin(theta + side));
            cairo_stroke(cr_);
        }
    }

    // Only builds the path; the caller fills and strokes it. h must be set whenever w is. Custom
    // sizes are full widths and heights centred on the point, so 40 by 20 at (100, 100) starts at
    // (80, 90). A shape name other than "square" or "triangle" falls through to the ellipse or
    // circle.
    void symbol_path(const std::string& shape, double x, double y, double s, std::optional<double> w,
                     std::optional<double> h) {
        cairo_new_path(cr_);
        if (shape == "square") {
            if (w)
                cairo_rectangle(cr_, x - *w / 2, y - *h / 2, *w, *h);
            else
                cairo_rectangle(cr_, x - s, y - s, 2 * s, 2 * s);
        } else if (shape == "triangle") {
            if (w) {
                cairo_move_to(cr_, x, y - *h / 2);
                cairo_line_to(cr_, x - *w / 2, y + *h / 2);
                cairo_line_to(cr_, x + *w / 2, y + *h / 2);
            } else {
                // Apex and base as the interface draws them, not centred on the centroid.
                cairo_move_to(cr_, x, y - s * std::sqrt(3.0) / 1.5);
                // For s = 20 the apex lies about 23.1 above the point and the base about 17.3
                // below it; y grows downwards.
                cairo_line_to(cr_, x - s, y + s * std::sqrt(3.0) / 2);
                cairo_line_to(cr_, x + s, y + s * std::sqrt(3.0) / 2);
            }
            cairo_close_path(cr_);
        } else if (w) {
            ellipse(x, y, *w / 2, *h / 2);
        } else {
            cairo_arc(cr_, x, y, s, 0, 2 * M_PI);
            cairo_close_path(cr_);
        }
    }

    void ellipse(double x, double y, double rx, double ry) {
        // The usual handle length for approximating a quarter ellipse with one Bézier curve: for a
        // radius of 10 the control points lie about 5.52 from the curve's ends. Four such curves
        // run from the top over the right, bottom and left back to the top.
        constexpr double k = 0.55228475;
        cairo_move_to(cr_, x, y - ry);
        cairo_curve_to(cr_, x + k * rx, y - ry, x + rx, y - k * ry, x + rx, y);
        cairo_curve_to(cr_, x + rx, y + k * ry, x + k * rx, y + ry, x, y + ry);
        cairo_curve_to(cr_, x - k * rx, y + ry, x - rx, y + k * ry, x - rx, y);
        cairo_curve_to(cr_, x - rx, y - k * ry, x - k * rx, y - ry, x, y - ry);
        cairo_close_path(cr_);
    }

    cairo_t* cr_;
};

// Cairo calls this repeatedly with pieces of the PNG; closure is the vector handed to the write
// call. An exception must not travel through cairo's C code, so a failed insert becomes a status.
cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
    try {
        out->insert(out->end(), data, data + length);
    } catch (...) {
        return CAIRO_STATUS_NO_MEMORY;
    }
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

// All leading '#' are skipped, so "00ff00" and "##00ff00" both work. Anything but six characters
// after them gives black, the short form "#fff" included.
std::array<float, 3> parse_hex_color(std::string_view text) {
    const auto start = text.find_first_not_of('#');
    text = start == std::string_view::npos ? std::string_view{} : text.substr(start);
    if (text.size() != 6) return {0, 0, 0};
    std::array<float, 3> out{};
    for (int i = 0; i < 3; ++i) out[i] = static_cast<float>(hex_pair(text[2 * i], text[2 * i + 1])) / 255.0f;
    return out;
}

std::string log_number(double v) { return strip_whole(format_f64(v)); }
// Formats at 32 bits: widened to double first, 0.1f would show as 0.10000000149011612.
std::string log_number(float v) { return strip_whole(format_f32(v)); }

Expected<std::vector<std::uint8_t>, std::string> render_page_markups_png(std::uint16_t width, std::uint16_t height,
                                                                        double x0, double y0,
                                                                        const std::vector<const ExportMarkup*>& markups) {
    // Widened before multiplying: two 16-bit sides are promoted to int, and 65535 x 65535 would
    // overflow it.
    const std::uint64_t pixels = std::uint64_t{width} * height;
    if (width > kMaxRasterSide || height > kMaxRasterSide || pixels > kMaxRasterPixels)
        return fail("PNG encoding failed: a markup image of " + std::to_string(width) + " x " + std::to_string(height) +
                    " pixels is too large");

    // PNG has no zero-sized images: a zero side becomes one pixel.
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max<int>(width, 1), std::max<int>(height, 1)),
                    &cairo_surface_destroy);
    // Cairo reports a failed creation through the status of the returned surface, not through a
    // null pointer.
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return fail(std::string("PNG encoding failed: ") + cairo_status_to_string(cairo_surface_status(surface.get())));
    Context cr(cairo_create(surface.get()), &cairo_destroy);
    cairo_set_fill_rule(cr.get(), CAIRO_FILL_RULE_WINDING);
    cairo_set_operator(cr.get(), CAIRO_OPERATOR_OVER);
    cairo_set_antialias(cr.get(), CAIRO_ANTIALIAS_DEFAULT);
    cairo_set_tolerance(cr.get(), 0.1);
    // Shift without scaling, so one page unit is one pixel: with x0 = 100, a point at page x 150
    // lands in column 50.
    cairo_translate(cr.get(), -x0, -y0);

    double ox = x0, oy = y0;
    cairo_user_to_device(cr.get(), &ox, &oy);
    std::cout << "DEBUG: Applying transform translate(-x0, -y0) to the markup image" << std::endl;
    std::cout << "  Translate: dx=" << log_number(-x0) << ", dy=" << log_number(-y0) << std::endl;
    std::cout << "  Test origin mapping (v_rect.x0, y0) -> (x=" << log_number(ox) << ", y=" << log_number(oy) << ")"
              << std::endl;

    Painter painter(cr.get());
    // Later markups are painted over earlier ones.
    for (const ExportMarkup* m : markups) {
        const Style style = read_style(m->properties);
        painter.set_paint(style.paint());
        // An area gets a fill and an outline, a highlight the fill alone; a note is a polyline
        // with an arrowhead.
        if (m->type == "area")
            painter.area(*m, style, true);
        else if (m->type == "highlight")
            painter.area(*m, style, false);
        else if (m->type == "draw" || m->type == "linear" || m->type == "segment")
            painter.polylines(*m, style, false);
        else if (m->type == "note")
            painter.polylines(*m, style, true);
        else if (m->type == "count")
            painter.counts(*m, style);
        // "legend" is drawn as PDF content by the export; other types draw nothing.
    }
    cairo_surface_flush(surface.get());
    // After an error cairo ignores further drawing on the context, so this one check catches a
    // failure in any markup before the image is encoded.
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS)
        return fail(std::string("PNG encoding failed: ") + cairo_status_to_string(cairo_status(cr.get())));

    std::vector<std::uint8_t> png;
    const cairo_status_t st = cairo_surface_write_to_png_stream(surface.get(), &append_bytes, &png);
    if (st != CAIRO_STATUS_SUCCESS) return fail(std::string("PNG encoding failed: ") + cairo_status_to_string(st));
    return png;
}

}  // namespace brev
