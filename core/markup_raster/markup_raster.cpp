/*
 * Paints exported markups with Cairo and returns them as one PNG or as zlib streams of colour and
 * alpha, for a whole page or for its inked parts. Both ways go through paint_markups, which reads
 * a Style for each markup and hands it to a Painter. MarkupStamper cuts the page into bands, picks
 * the markups whose Reach touches each, paints and compresses the bands in parallel in per-thread
 * Scratch memory, and joins the pieces in page order. render_inked first paints rows of tiles to
 * find ink, then calls render for each separate box.
 */
#include "markup_raster/markup_raster.hpp"

#include <cairo.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>

#include "common/json_text.hpp"
#include "image_codec/png_codec.hpp"
#include "markup_raster/markup_properties.hpp"

namespace brev {
namespace {

// Gives -1 for a character that is no hex digit; hex_pair turns that into 0.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One byte from two characters: two hex digits, or '+' and one digit.
int hex_pair(char a, char b) {
    // "+a" gives 10; "+g" gives 0, because the -1 for a bad digit is raised to 0.
    if (a == '+') return std::max(hex_digit(b), 0);
    const int hi = hex_digit(a), lo = hex_digit(b);
    // One bad digit voids the whole pair: "fx" gives 0, not 240.
    if (hi < 0 || lo < 0) return 0;
    return hi * 16 + lo;
}

// Turns "12.0" into "12" and leaves "12.5" alone; a bare ".0" is kept, so the result is not
// emptied.
std::string strip_whole(std::string s) {
    if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
    return s;
}

// Straight, not premultiplied, components from 0 to 1, as cairo_set_source_rgba takes them.
struct Rgba {
    double r, g, b, a;
};

// Truncates and does not round: 0.5 gives 127.5 and so 127. Clamping comes first, so 1.7 gives 255
// and -1 gives 0 where the bare cast would be out of range.
std::uint8_t quantize(double v) { return static_cast<std::uint8_t>(std::trunc(std::clamp(v * 255.0, 0.0, 255.0))); }

// The look shared by all paths of a markup. `alpha` stays empty when the markup gives none,
// because the fallback depends on the use: 255 for lines and symbols, 102 for the fill of an area.
struct Style {
    std::array<std::uint8_t, 3> rgb{};
    std::optional<std::uint8_t> alpha;
    double thickness = 2.0;

    Rgba paint(std::uint8_t a) const { return {rgb[0] / 255.0, rgb[1] / 255.0, rgb[2] / 255.0, a / 255.0}; }
    Rgba paint() const { return paint(alpha.value_or(255)); }
};

// A width or size from a markup, bounded in magnitude by kMaxMarkupExtent.
double bounded_extent(double v) { return std::clamp(v, -kMaxMarkupExtent, kMaxMarkupExtent); }

// An absent value stays absent, so Symbol::custom can still tell it from a number.
std::optional<double> bounded_extent(std::optional<double> v) {
    if (!v) return v;
    return bounded_extent(*v);
}

Style read_style(const Json& props) {
    Style s;
    const Json* color = property(props, "color");
    // Red stands in only when there is no colour string at all; a string of the wrong length
    // becomes black in parse_hex_color.
    const auto rgb = parse_hex_color(color != nullptr && color->is_string() ? color->get_ref<const std::string&>()
                                                                            : std::string("#ff0000"));
    for (int i = 0; i < 3; ++i) s.rgb[i] = quantize(static_cast<double>(rgb[i]));
    // `opacity` counts only when `alpha` is absent, not when it is ill-typed.
    const char* alpha_key = property(props, "alpha") != nullptr ? "alpha" : "opacity";
    // With alpha "x" and opacity 0.5 the key is "alpha", which holds no number, so the style's
    // alpha stays empty. With opacity 0.5 alone it is 127.
    if (auto a = number_property(props, alpha_key)) s.alpha = quantize(*a);
    s.thickness = bounded_extent(number_property(props, "thickness").value_or(2.0));
    return s;
}

// How a count markup's symbols are sized: the custom size counts only when
// both export sides are numbers.
struct Symbol {
    std::string shape;
    // A radius or half side, while `w` and `h` are full extents: size 20 draws a square 40 wide,
    // but w = h = 20 draws one 20 wide.
    double size;
    std::optional<double> w, h;

    bool custom() const { return w.has_value() && h.has_value(); }
};

// The shape name is not checked here; symbol_path draws any name other than "square" and
// "triangle" as a circle or ellipse.
Symbol read_symbol(const Json& props) {
    const Json* shape = property(props, "shape");
    return {shape != nullptr && shape->is_string() ? shape->get<std::string>() : std::string("circle"),
            bounded_extent(number_property(props, "symbolSize").value_or(20.0)),
            bounded_extent(number_property(props, "exportWidth")),
            bounded_extent(number_property(props, "exportHeight"))};
}

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
using Context = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;

// The path's drawable points, widened to 64 bits.
std::vector<std::pair<double, double>> path_points(const std::vector<markup::export_form::Point>& path) {
    // A skipped point is bridged: its neighbours end up next to each other and get joined by a
    // straight line. The result can be empty, so callers check before they use the first point.
    std::vector<std::pair<double, double>> out;
    out.reserve(path.size());
    for (const auto& p : path)
        if (drawable(p)) out.emplace_back(p.x, p.y);
    return out;
}

// Twice the signed area of a ring; positive when it runs one way, negative the other.
double twice_signed_area(const std::vector<std::pair<double, double>>& pts) {
    // `j` trails `i` and starts at the last point, so the closing edge is counted too. The
    // triangle (0,0), (1,0), (1,1) sums to 1, twice its area of 0.5.
    double sum = 0;
    for (std::size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++)
        sum += (pts[j].first - pts[i].first) * (pts[j].second + pts[i].second);
    return sum;
}

// Even-odd test: a ray from `p` towards larger x flips the answer at each edge it crosses. From
// (1,1) in the square (0,0) to (4,4) it crosses only the side at x = 4, so the point is inside.
bool inside_ring(std::pair<double, double> p, const std::vector<std::pair<double, double>>& ring) {
    bool in = false;
    for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
        const auto [xi, yi] = ring[i];
        const auto [xj, yj] = ring[j];
        // The first test holds only when the edge's ends lie on different sides of the point's
        // height. It must stay first: it rules out horizontal edges, for which yj - yi would be a
        // division by zero.
        if ((yi > p.second) != (yj > p.second) && p.first < (xj - xi) * (p.second - yi) / (yj - yi) + xi) in = !in;
    }
    return in;
}

// The paths listed under `holeIndices`; the first path is always a shell.
std::vector<bool> hole_flags(const Json& props, std::size_t count) {
    std::vector<bool> holes(count, false);
    const Json* listed = property(props, "holeIndices");
    if (listed == nullptr || !listed->is_array()) return holes;
    // Zero, negative, fractional and too large entries are ignored. The signed test comes before
    // the unsigned one, which would read a negative index as a huge number.
    for (const Json& index : *listed)
        if (index.is_number_integer() && index.get<std::int64_t>() > 0 && index.get<std::uint64_t>() < count)
            holes[index.get<std::size_t>()] = true;
    return holes;
}

// One closed path of an area, turned so that the non-zero rule fills shells
// and leaves holes open whichever way they were drawn.
struct Ring {
    std::vector<std::pair<double, double>> points;
    bool filled = true;  // false: a hole inside no shell, outlined only, as the canvas draws it
};

// Works in two passes: the first drops paths too short to enclose anything and fixes their
// direction, the second judges the holes, which needs all shells to be known because a hole may be
// listed before its shell.
std::vector<Ring> area_rings(const ExportMarkup& m) {
    const std::vector<bool> holes = hole_flags(m.properties, m.paths.size());
    std::vector<Ring> rings;
    std::vector<std::size_t> shells;
    // `is_hole` and `shells` go by ring index, `holes` by path index. The two numberings drift
    // apart as soon as a path is dropped, so they must not be mixed.
    std::vector<bool> is_hole;
    for (std::size_t i = 0; i < m.paths.size(); ++i) {
        // A shell with a negative area is reversed, and so is a hole without one. A hole then
        // winds against its shell, and the counts +1 and -1 cancel to 0, which the non-zero rule
        // leaves open.
        auto pts = path_points(m.paths[i]);
        if (pts.size() < 3) continue;
        // Shells run one way, holes the other.
        if ((twice_signed_area(pts) < 0) != holes[i]) std::reverse(pts.begin(), pts.end());
        if (!holes[i]) shells.push_back(rings.size());
        is_hole.push_back(holes[i]);
        rings.push_back({std::move(pts), true});
    }
    for (std::size_t r = 0; r < rings.size(); ++r) {
        if (!is_hole[r]) continue;
        // The hole's first point decides for the whole ring. A hole outside the shells would wind
        // to -1, which the non-zero rule fills, so it must be kept out of the fill.
        rings[r].filled = std::any_of(shells.begin(), shells.end(),
                                      [&](std::size_t s) { return inside_ring(rings[r].points[0], rings[s].points); });
    }
    return rings;
}

// Draws one markup at a time on a borrowed context, which has to outlive it. Colour and stroke
// settings stay in the context from call to call, so each drawing method sets the ones it needs
// before it paints.
class Painter {
public:
    explicit Painter(cairo_t* cr) : cr_(cr) {}

    void set_paint(const Rgba& c) { cairo_set_source_rgba(cr_, c.r, c.g, c.b, c.a); }
    void set_stroke(double width) {
        cairo_set_line_width(cr_, width);
        cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
        cairo_set_line_cap(cr_, CAIRO_LINE_CAP_ROUND);
        cairo_set_miter_limit(cr_, 4.0);
    }

    // Shells and holes go into one path and are filled together, since a hole only cancels a shell
    // within the same fill.
    void area(const ExportMarkup& m, const Style& style, bool outline) {
        cairo_new_path(cr_);
        const std::vector<Ring> rings = area_rings(m);
        for (const Ring& ring : rings) {
            if (!ring.filled) continue;
            cairo_move_to(cr_, ring.points[0].first, ring.points[0].second);
            for (std::size_t i = 1; i < ring.points.size(); ++i)
                cairo_line_to(cr_, ring.points[i].first, ring.points[i].second);
            cairo_close_path(cr_);
        }
        if (rings.empty()) return;
        // A fill without its own alpha is 102 / 255 = 0.4 opaque; the outline further down ignores
        // the markup's alpha and is fully opaque.
        set_paint(style.paint(style.alpha.value_or(102)));
        cairo_fill(cr_);
        // cairo_fill has consumed the path, so the outline lays it out again, this time with the
        // unfilled holes as well.
        if (!outline) return;
        for (const Ring& ring : rings) {
            cairo_move_to(cr_, ring.points[0].first, ring.points[0].second);
            for (std::size_t i = 1; i < ring.points.size(); ++i)
                cairo_line_to(cr_, ring.points[i].first, ring.points[i].second);
            cairo_close_path(cr_);
        }
        set_paint(style.paint(255));
        set_stroke(style.thickness);
        cairo_stroke(cr_);
    }

    void polylines(const ExportMarkup& m, const Style& style, bool arrowheads) {
        set_paint(style.paint());
        set_stroke(style.thickness);
        for (const auto& path : m.paths) {
            const auto pts = path_points(path);
            if (pts.empty()) continue;
            // Each path is stroked by itself: a translucent path that crosses itself keeps one
            // even tone, while two paths that cross blend twice where they meet.
            cairo_new_path(cr_);
            cairo_move_to(cr_, pts[0].first, pts[0].second);
            for (std::size_t i = 1; i < pts.size(); ++i) cairo_line_to(cr_, pts[i].first, pts[i].second);
            cairo_stroke(cr_);
            // One point gives no direction for an arrow.
            if (arrowheads && pts.size() >= 2) arrowhead(pts.front(), pts.back());
        }
    }

    void counts(const ExportMarkup& m, const Style& style) {
        const Symbol sym = read_symbol(m.properties);
        for (const auto& path : m.paths) {
            for (const auto& [x, y] : path_points(path)) {
                // symbol_path tests only `w` and then reads `h`, so the two are passed together or
                // not at all.
                symbol_path(sym.shape, x, y, sym.size, sym.custom() ? sym.w : std::nullopt,
                            sym.custom() ? sym.h : std::nullopt);
                set_paint(style.paint());
                // Keeps the path, so that the outline below strokes the same shape.
                cairo_fill_preserve(cr_);
                // The outline is opaque black and one unit wide whatever the markup's own alpha
                // and thickness are.
                set_paint({0, 0, 0, 1});
                set_stroke(1.0);
                cairo_stroke(cr_);
            }
        }
        set_paint(style.paint());
    }

private:
    void arrowhead(std::pair<double, double> first, std::pair<double, double> last) {
        // The tip is the path's first point and the barbs open towards its last, whatever bends
        // lie between. They are 10 long and 30 degrees to each side: from (0,0) towards the right
        // they end near (8.66, -5) and (8.66, 5).
        const double theta = std::atan2(last.second - first.second, last.first - first.first);
        for (double side : {-M_PI / 6, M_PI / 6}) {
            cairo_new_path(cr_);
            cairo_move_to(cr_, first.first, first.second);
            cairo_line_to(cr_, first.first + 10 * std::cos(theta + side), first.second + 10 * std::sin(theta + side));
            cairo_stroke(cr_);
        }
    }

    // Only builds the path, centred on (x, y) except for the plain triangle; counts fills and
    // strokes it.
    void symbol_path(const std::string& shape, double x, double y, double s, std::optional<double> w,
                     std::optional<double> h) {
        // Also drops the current point, which cairo_arc would otherwise join to the start of the
        // circle with a line.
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
                // For s = 10 the apex stands 11.55 above the point and the base 8.66 below it, 20
                // wide.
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
        // The length of a control handle, 4/3 x (sqrt(2) - 1), with which one cubic curve follows
        // a quarter circle of radius 1. The four quarters start at the top and run by way of the
        // right side.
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

// The straight colour of one of Cairo's premultiplied native-endian ARGB pixels.
void straight_rgb(std::uint32_t px, std::uint8_t* out) {
    const std::uint32_t a = px >> 24;
    // A clear pixel has no colour to recover, and its alpha would be the divisor below.
    if (a == 0) {
        out[0] = out[1] = out[2] = 0;
        return;
    }
    // Divides by alpha with rounding: 64 at alpha 128 gives (64 x 255 + 64) / 128 = 128. A
    // premultiplied component is at most its alpha, so the result does not pass 255.
    const auto un = [a](std::uint32_t c) { return static_cast<std::uint8_t>((c * 255 + a / 2) / a); };
    out[0] = un((px >> 16) & 0xFF);
    out[1] = un((px >> 8) & 0xFF);
    out[2] = un(px & 0xFF);
}

// One row as straight RGBA.
void straight_rgba_row(const std::uint32_t* in, std::uint8_t* out, int width) {
    for (int x = 0; x < width; ++x, out += 4) {
        straight_rgb(in[x], out);
        out[3] = static_cast<std::uint8_t>(in[x] >> 24);
    }
}

// One row as straight RGB samples, each less the same component of the
// pixel to its left (the TIFF predictor, so flat colours become zeros), and
// their alpha. Markups are flat colours: most pixels repeat the last one.
void split_predicted_row(const std::uint32_t* in, int width, std::uint8_t* rgb, std::uint8_t* alpha) {
    // Zero is a clear pixel, whose straight colour is also zero, so the blank start of a row takes
    // the short way at once.
    std::uint32_t last = 0;
    std::uint8_t colour[3] = {0, 0, 0};
    for (int x = 0; x < width; ++x, rgb += 3) {
        const std::uint32_t px = in[x];
        alpha[x] = static_cast<std::uint8_t>(px >> 24);
        // The same packed pixel has the same straight colour, so the three divisions can be
        // skipped.
        if (px == last) {
            rgb[0] = rgb[1] = rgb[2] = 0;
            continue;
        }
        std::uint8_t next[3];
        straight_rgb(px, next);
        // The difference wraps modulo 256 and the reader's addition wraps back: 10 after 250 is
        // stored as 16, and 250 + 16 is 10 again. The old colour must be used before it is
        // replaced.
        for (int c = 0; c < 3; ++c) rgb[c] = static_cast<std::uint8_t>(next[c] - colour[c]), colour[c] = next[c];
        last = px;
    }
}

// 8-bit RGBA PNG with straight alpha, at the fastest compression.
Expected<std::vector<std::uint8_t>, std::string> encode_png(cairo_surface_t* surface) {
    const int width = cairo_image_surface_get_width(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    // Reading the pixels directly relies on the flush at the end of paint_markups.
    const unsigned char* data = cairo_image_surface_get_data(surface);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 4);
    const PngSpec spec{static_cast<std::uint32_t>(width),
                       static_cast<std::uint32_t>(cairo_image_surface_get_height(surface)),
                       4,
                       8,
                       1,
                       false};
    auto png = encode_png_bytes(spec, [&](std::uint32_t y) {
        // All rows share one buffer, so the pointer handed back holds a row only until the next
        // one is asked for.
        straight_rgba_row(reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(y) * stride),
                          row.data(), width);
        return row.data();
    });
    if (png) return std::move(*png);
    if (png.error().kind == CodecFault::Kind::NoCodec)
        return fail(std::string("PNG encoding failed: cannot create the encoder"));
    // A fault that carries no text is reported as a lack of memory.
    return fail("PNG encoding failed: " + (png.error().text.empty() ? std::string("out of memory") : png.error().text));
}

// Unlike log_number, this keeps a trailing ".0".
std::string debug_optional(const std::optional<double>& v) {
    if (!v) return "None";
    return "Some(" + format_f64(*v) + ")";
}

bool any_drawable(const std::vector<markup::export_form::Point>& path) {
    return std::any_of(path.begin(), path.end(), drawable);
}

// What a render prints before it paints: the transform, then a line for
// each count path that has a point.
void log_render(double x0, double y0, const std::vector<const ExportMarkup*>& markups) {
    cairo_matrix_t transform;
    cairo_matrix_init_translate(&transform, -x0, -y0);
    // The origin goes through the same shift as the markups, so for finite values the line should
    // show it landing on (0, 0).
    double ox = x0, oy = y0;
    cairo_matrix_transform_point(&transform, &ox, &oy);
    std::cout << "DEBUG: Applying transform translate(-x0, -y0) to the markup image" << std::endl;
    std::cout << "  Translate: dx=" << log_number(-x0) << ", dy=" << log_number(-y0) << std::endl;
    std::cout << "  Test origin mapping (v_rect.x0, y0) -> (x=" << log_number(ox) << ", y=" << log_number(oy) << ")"
              << std::endl;
    for (const ExportMarkup* m : markups) {
        if (m->type != "count") continue;
        const Symbol sym = read_symbol(m->properties);
        for (const auto& path : m->paths) {
            // Uses the same test as path_points, so a path that draws no symbol prints no line.
            if (!any_drawable(path)) continue;
            std::cout << "DEBUG COUNT: id=" << m->id << ", shape=" << sym.shape << ", size=" << log_number(sym.size)
                      << ", has_custom=" << (sym.custom() ? "true" : "false") << ", export_w=" << debug_optional(sym.w)
                      << ", export_h=" << debug_optional(sym.h) << std::endl;
        }
    }
}

std::string status_failure(cairo_status_t status) {
    return std::string("PNG encoding failed: ") + cairo_status_to_string(status);
}

// Nothing returned means the size is allowed. The pixel limit is a parameter because MarkupStamper
// passes its own, while the side limit is common to both.
std::optional<std::string> size_failure(std::uint16_t width, std::uint16_t height,
                                        std::uint64_t max_pixels = kMaxRasterPixels) {
    // Widened before multiplying: 65535 x 65535 does not fit a signed 32-bit int.
    const std::uint64_t pixels = std::uint64_t{width} * height;
    if (width <= kMaxRasterSide && height <= kMaxRasterSide && pixels <= max_pixels) return std::nullopt;
    return "PNG encoding failed: a markup image of " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels is too large";
}

// Paints the markups in order onto `surface`, whose pixel (0, 0) is the
// interface point (x0, y0 + rows_above).
Expected<void, std::string> paint_markups(cairo_surface_t* surface, double x0, double y0, int rows_above,
                                          const std::vector<const ExportMarkup*>& markups) {
    // Cairo hands back a surface in an error state, not a null one, so a failed creation shows up
    // here.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS)
        return fail(status_failure(cairo_surface_status(surface)));
    Context cr(cairo_create(surface), &cairo_destroy);
    cairo_set_fill_rule(cr.get(), CAIRO_FILL_RULE_WINDING);
    cairo_set_operator(cr.get(), CAIRO_OPERATOR_OVER);
    cairo_set_antialias(cr.get(), CAIRO_ANTIALIAS_DEFAULT);
    cairo_set_tolerance(cr.get(), 0.1);
    // Whole rows only, so a band's pixels are those of the whole image.
    cairo_translate(cr.get(), 0, -rows_above);
    // A point (x, y) lands on pixel (x - x0, y - y0 - rows_above): with y0 = 5 and 100 rows above,
    // y = 120 falls on row 15 of the band.
    cairo_translate(cr.get(), -x0, -y0);

    Painter painter(cr.get());
    // Later markups are blended over earlier ones, so any list passed here has to keep the page's
    // order.
    for (const ExportMarkup* m : markups) {
        const Style style = read_style(m->properties);
        painter.set_paint(style.paint());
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
    // Cairo may hold drawing back; the callers read the pixel memory directly, so it must be
    // written out first.
    cairo_surface_flush(surface);
    // A Cairo context keeps its first error and ignores later drawing, so one check after the loop
    // covers all the markups.
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return fail(status_failure(cairo_status(cr.get())));
    return {};
}

// The interface rows a markup can paint, with room for its stroke, caps,
// arrowhead, symbols and anti-aliasing; every row when that room is not
// finite; none for a markup that paints nothing.
struct Reach {
    // Starts as an empty range that touches no band, and grows by min and max with each point.
    double top = INFINITY, bottom = -INFINITY;

    // Both ends count, so a markup that just reaches a seam is painted into the bands on both
    // sides of it.
    bool touches(double from, double to) const { return top <= to && bottom >= from; }
};

// Errs on the large side: too much reach only costs a needless paint, too little would cut the
// markup off at a band's edge.
Reach reach_of(const ExportMarkup& m) {
    double pad = 0;
    if (m.type == "count") {
        // A plain symbol of size 20 gets 1.2 x 20 + 1 = 25, and 27 with the 2 added below. Sizes
        // may be negative, hence the absolute values.
        const Symbol sym = read_symbol(m.properties);
        // The triangle's apex, the farthest part of any symbol, stands 2/sqrt(3) sizes above its point.
        pad = 1.2 * std::abs(sym.size) + std::max(std::abs(sym.w.value_or(0)), std::abs(sym.h.value_or(0))) / 2 + 1;
    } else if (m.type == "area" || m.type == "highlight" || m.type == "draw" || m.type == "linear" ||
               m.type == "segment" || m.type == "note") {
        // The 10 is the length of a barb in Painter::arrowhead; the two must change together.
        pad = std::abs(read_style(m.properties).thickness) / 2 + (m.type == "note" ? 10 : 0);
    } else {
        // A type that paint_markups draws must also be listed above, or a stamp would leave it
        // out.
        return {};
    }
    pad += 2;
    Reach r;
    for (const auto& path : m.paths)
        for (const auto& p : path)
            if (drawable(p))
                r.top = std::min(r.top, double{p.y} - pad), r.bottom = std::max(r.bottom, double{p.y} + pad);
    if (!std::isfinite(pad) && r.top <= r.bottom) return {-INFINITY, INFINITY};
    return r;
}

// A run of samples compressed apart from its neighbours.
struct Piece {
    std::vector<std::uint8_t> bytes;  // raw deflate data
    // Checksum and length of the samples before compression; join_pieces needs both. 1 is the
    // checksum of no data.
    uLong adler = 1;
    std::size_t length = 0;
};

// Adler-32 of `data`, quick over the runs of zeros that predicted samples
// mostly are: a zero leaves the first sum as it is and adds it to the second.
uLong adler_of(const std::uint8_t* data, std::size_t length) {
    constexpr std::size_t kBlock = 64;
    constexpr uLong kBase = 65521;
    // A null buffer asks zlib for the starting value, 1.
    uLong adler = adler32(0, nullptr, 0);
    std::size_t at = 0;
    while (at < length) {
        std::size_t zeros = 0;
        while (at + zeros + kBlock <= length) {
            std::uint64_t word[kBlock / 8];
            // Copied into words because `data` need not be aligned for 64-bit reads.
            std::memcpy(word, data + at + zeros, kBlock);
            std::uint64_t any = 0;
            for (std::uint64_t w : word) any |= w;
            if (any != 0) break;
            zeros += kBlock;
        }
        if (zeros > 0) {
            // Each zero adds the first sum to the second once: from a = 1 and b = 0, 128 zeros
            // give b = 128. Reducing the count first keeps the product below 65521 x 65521, which
            // fits even a 32-bit uLong.
            const uLong a = adler & 0xFFFF, b = ((adler >> 16) + (zeros % kBase) * a) % kBase;
            adler = (b << 16) | a;
            at += zeros;
            continue;
        }
        // Reached for a block with some non-zero byte, or for a tail shorter than 64 bytes, which
        // zlib sums in the usual way.
        const std::size_t n = std::min(kBlock, length - at);
        adler = adler32(adler, data + at, static_cast<uInt>(n));
        at += n;
    }
    return adler;
}

// One zlib stream of the pieces in order.
std::vector<std::uint8_t> join_pieces(const std::vector<const Piece*>& pieces) {
    // Two bytes of header and four of checksum around the pieces.
    std::size_t size = 6;
    for (const Piece* p : pieces) size += p->bytes.size();
    std::vector<std::uint8_t> out;
    out.reserve(size);
    // Read as one 16-bit number the header must be a multiple of 31, which readers check: 0x785E
    // is 30814 = 31 x 994. A changed byte needs its partner adjusted.
    out = {0x78, 0x5E};  // deflate, 32 KiB window, a fast level
    uLong adler = adler32(0, nullptr, 0);
    // The pieces must come in page order with the one made as `last` at the end, since a reader
    // stops at the final block.
    for (const Piece* p : pieces) {
        out.insert(out.end(), p->bytes.begin(), p->bytes.end());
        // Combining needs the length of the later part, so the samples themselves are not read
        // again.
        adler = adler32_combine(adler, p->adler, static_cast<z_off_t>(p->length));
    }
    // The zlib trailer stores the checksum with its highest byte first.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(adler >> shift));
    return out;
}

// Rows of the image painted, split and compressed.
struct Band {
    Piece rgb, alpha;
    // Empty on success; otherwise the pieces are not to be used.
    std::string error;
};

// A rectangle of whole tiles: columns [col0, col1), rows [row0, row1).
struct TileBox {
    // The upper ends are exclusive, so boxes that share an edge have equal bounds: columns [0, 2)
    // and [2, 3) meet, [0, 2) and [3, 4) do not.
    int col0, row0, col1, row1;

    // Overlapping or side by side: drawn as two images they would meet.
    bool meets(const TileBox& o) const { return col0 <= o.col1 && o.col0 <= col1 && row0 <= o.row1 && o.row0 <= row1; }
    void join(const TileBox& o) {
        col0 = std::min(col0, o.col0), row0 = std::min(row0, o.row0);
        col1 = std::max(col1, o.col1), row1 = std::max(row1, o.row1);
    }
};

// The inked tiles grouped into boxes that do not meet, so that no two
// images abut: a viewer fits each image to whole device pixels, and images
// side by side would overlap there and blend twice.
std::vector<TileBox> separate_boxes(const std::vector<std::vector<bool>>& inked) {
    // Begins with one box per inked tile. Tiles (0, 0) and (1, 1) touch at a corner and so become
    // one box of 2 x 2, with two tiles that may be blank.
    std::vector<TileBox> boxes;
    for (int r = 0; r < static_cast<int>(inked.size()); ++r)
        for (int c = 0; c < static_cast<int>(inked[r].size()); ++c)
            if (inked[r][c]) boxes.push_back({c, r, c + 1, r + 1});
    // A grown box can meet one it was clear of before, even one already passed, so the passes
    // repeat until one joins nothing. Each join removes a box, so this ends.
    for (bool joined = true; joined;) {
        joined = false;
        for (std::size_t i = 0; i < boxes.size(); ++i)
            for (std::size_t j = i + 1; j < boxes.size();) {
                if (!boxes[i].meets(boxes[j])) {
                    ++j;
                    continue;
                }
                boxes[i].join(boxes[j]);
                // The next box moves into place `j`, so `j` is not advanced here.
                boxes.erase(boxes.begin() + static_cast<std::ptrdiff_t>(j));
                joined = true;
            }
    }
    // Top to bottom, then left to right. Two boxes cannot share a top left tile, since they would
    // have been joined, so the order is fully settled.
    std::sort(boxes.begin(), boxes.end(), [](const TileBox& a, const TileBox& b) {
        return std::pair{a.row0, a.col0} < std::pair{b.row0, b.col0};
    });
    return boxes;
}

// Memory that grows when asked for more and is never cleared: every byte
// is written before it is read.
class Room {
public:
    // Growing discards the old contents and makes earlier pointers invalid, so ask for the full
    // size before writing. If the allocation throws, the old buffer and its size remain as they
    // were.
    std::uint8_t* at_least(std::size_t n) {
        if (size_ < n) data_.reset(new std::uint8_t[n]), size_ = n;
        return data_.get();
    }

private:
    std::unique_ptr<std::uint8_t[]> data_;
    std::size_t size_ = 0;
};

// About a million pixels a band: enough work to be worth a thread, little
// memory for each.
int band_rows(int width) { return std::max(16, (1 << 20) / width); }

}  // namespace

// One worker's memory, kept from band to band and page to page: fresh pages
// of memory cost more to fault in than the painting that fills them.
struct MarkupStamper::Workspace {
    // Serves one band at a time: `pixels` holds the painted band, `rgb` and `alpha` its separated
    // samples, and `out` the compressed bytes before they are copied into a Piece.
    struct Scratch {
        Room pixels, rgb, alpha, out;
        // Made at the first piece and only reset for later ones. A stream is stored here only once
        // it has been set up, so the deleter can end it before freeing it.
        std::unique_ptr<z_stream, void (*)(z_stream*)> zs{nullptr, [](z_stream* z) {
                                                              deflateEnd(z);
                                                              delete z;
                                                          }};

        // Raw deflate ending on a byte boundary and, except in the last
        // piece, without the final block, so that pieces compressed on
        // different threads join into one stream. Levels above 3 search
        // matches lazily and take twice the time.
        Piece deflate_piece(const std::uint8_t* data, std::size_t length, bool last) {
            if (!zs) {
                auto* z = new z_stream{};
                // The negative window size asks for raw deflate with a 32 KiB window: join_pieces
                // writes the one header and checksum for all pieces, so a piece must carry none.
                if (deflateInit2(z, 3, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
                    delete z;
                    throw std::bad_alloc();
                }
                zs.reset(z);
            } else if (deflateReset(zs.get()) != Z_OK) {
                throw std::runtime_error("cannot reset the compressor");
            }
            // deflateBound reckons with a finished stream; the extra bytes leave room for the
            // marker of a sync flush, so that a single call takes in everything.
            const std::size_t capacity = deflateBound(zs.get(), length) + 64;
            zs->next_in = const_cast<Bytef*>(data);
            // A band holds at most 2^20 pixels of three bytes, well within uInt. Larger bands
            // would need this checked.
            zs->avail_in = static_cast<uInt>(length);
            std::uint8_t* const buffer = out.at_least(capacity);
            zs->next_out = buffer;
            zs->avail_out = static_cast<uInt>(capacity);
            const int rc = deflate(zs.get(), last ? Z_FINISH : Z_SYNC_FLUSH);
            // After a sync flush, a full output buffer can mean that more is waiting, so some room
            // must be left over as proof that the piece is complete.
            const bool done = last ? rc == Z_STREAM_END : rc == Z_OK && zs->avail_in == 0 && zs->avail_out > 0;
            if (!done) throw std::runtime_error(zs->msg != nullptr ? zs->msg : "compression failed");
            Piece piece;
            // Copied out because the next piece, already the alpha of the same band, reuses the
            // buffer.
            piece.bytes.assign(buffer, buffer + (capacity - zs->avail_out));
            piece.length = length;
            piece.adler = adler_of(data, length);
            return piece;
        }

        // The band's premultiplied pixels, rows packed (stride = 4 x width).
        Expected<const std::uint32_t*, std::string> paint_band(int width, int top, int rows, double x0, double y0,
                                                               const std::vector<const ExportMarkup*>& touching) {
            const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
            std::uint8_t* data = pixels.at_least(static_cast<std::size_t>(stride) * rows);
            // The memory still holds whatever this thread painted last; the markups have to be
            // blended onto clear pixels.
            std::memset(data, 0, static_cast<std::size_t>(stride) * rows);
            // The surface only borrows the memory, so the pixels outlive it.
            Surface surface(cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, width, rows, stride),
                            &cairo_surface_destroy);
            if (auto painted = paint_markups(surface.get(), x0, y0, top, touching); !painted)
                return fail(std::move(painted).error());
            // Valid until this thread's next paint_band, which may overwrite or replace the
            // buffer.
            return reinterpret_cast<const std::uint32_t*>(data);
        }

        // `last` must be set for the bottom band alone: it closes both streams, and a reader would
        // ignore bands after it.
        Band render_band(int width, int top, int rows, bool last, double x0, double y0,
                         const std::vector<const ExportMarkup*>& touching) {
            Band band;
            auto painted = paint_band(width, top, rows, x0, y0, touching);
            if (!painted) {
                band.error = std::move(painted).error();
                return band;
            }
            const auto* data = reinterpret_cast<const std::uint8_t*>(*painted);
            const std::size_t count = static_cast<std::size_t>(width) * rows;
            std::uint8_t* samples = rgb.at_least(count * 3);
            std::uint8_t* opacity = alpha.at_least(count);
            // Prediction starts afresh in each row, so rows do not depend on one another and a
            // band can be split without its neighbours.
            for (int y = 0; y < rows; ++y) {
                const std::size_t at = static_cast<std::size_t>(y) * width;
                split_predicted_row(reinterpret_cast<const std::uint32_t*>(data + at * 4), width, samples + at * 3,
                                    opacity + at);
            }
            band.rgb = deflate_piece(samples, count * 3, last);
            band.alpha = deflate_piece(opacity, count, last);
            return band;
        }

        // Which tiles of one row of tiles hold a visible pixel.
        Expected<std::vector<bool>, std::string> inked_tiles(int width, int top, int rows, double x0, double y0,
                                                             const std::vector<const ExportMarkup*>& touching) {
            // Rounded up, so that a partial tile at the right edge gets its own column.
            const int cols = (width + kStampTileSide - 1) / kStampTileSide;
            std::vector<bool> inked(static_cast<std::size_t>(cols), false);
            // With no markup in reach the row is blank, and painting it can be skipped.
            if (touching.empty()) return inked;
            auto painted = paint_band(width, top, rows, x0, y0, touching);
            if (!painted) return fail(std::move(painted).error());
            for (int c = 0; c < cols; ++c) {
                const int from = c * kStampTileSide, to = std::min(width, from + kStampTileSide);
                // Stops at the first row with ink, as one visible pixel settles the tile.
                for (int y = 0; y < rows && !inked[static_cast<std::size_t>(c)]; ++y) {
                    const std::uint32_t* px = *painted + static_cast<std::size_t>(y) * width;
                    inked[static_cast<std::size_t>(c)] =
                        std::any_of(px + from, px + to, [](std::uint32_t p) { return (p >> 24) != 0; });
                }
            }
            return inked;
        }
    };

    // Each thread gets its own Scratch at its first local() call, so the bands need no lock.
    tbb::enumerable_thread_specific<Scratch> scratch;
};

std::array<float, 3> parse_hex_color(std::string_view text) {
    // All leading '#' are dropped, so "##00ff00" reads as "00ff00"; a text of nothing but '#'
    // becomes empty and so black.
    const auto start = text.find_first_not_of('#');
    text = start == std::string_view::npos ? std::string_view{} : text.substr(start);
    // Short forms such as "#f00" are not expanded; they give black.
    if (text.size() != 6) return {0, 0, 0};
    std::array<float, 3> out{};
    for (int i = 0; i < 3; ++i) out[i] = static_cast<float>(hex_pair(text[2 * i], text[2 * i + 1])) / 255.0f;
    return out;
}

std::string log_number(double v) { return strip_whole(format_f64(v)); }
std::string log_number(float v) { return strip_whole(format_f32(v)); }

Expected<std::vector<std::uint8_t>, std::string> render_page_markups_png(
    std::uint16_t width, std::uint16_t height, double x0, double y0, const std::vector<const ExportMarkup*>& markups) {
    // Refused before anything is allocated or printed.
    if (auto too_large = size_failure(width, height)) return fail(std::move(*too_large));
    // PNG has no zero-sized images: a zero side becomes one pixel.
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max<int>(width, 1), std::max<int>(height, 1)),
                    &cairo_surface_destroy);
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return fail(status_failure(cairo_surface_status(surface.get())));
    log_render(x0, y0, markups);
    if (auto painted = paint_markups(surface.get(), x0, y0, 0, markups); !painted)
        return fail(std::move(painted).error());
    try {
        return encode_png(surface.get());
    } catch (const std::bad_alloc&) {
        return fail(std::string("PNG encoding failed: out of memory"));
    }
}

MarkupStamper::MarkupStamper() : workspace_(std::make_unique<Workspace>()) {}
// Defined here because the unique_ptr can delete a Workspace only where its type is complete.
MarkupStamper::~MarkupStamper() = default;

Expected<MarkupStamp, std::string> MarkupStamper::render(std::uint16_t width, std::uint16_t height, double x0,
                                                         double y0, const std::vector<const ExportMarkup*>& markups) {
    if (auto too_large = size_failure(width, height, kMaxStampPixels)) return fail(std::move(*too_large));
    log_render(x0, y0, markups);
    const int w = std::max<int>(width, 1), h = std::max<int>(height, 1);
    const int rows = band_rows(w);
    // Rounded up: 1000 x 2500 pixels give 1048 rows a band and 3 bands, the last one 404 rows
    // high.
    const std::size_t count = static_cast<std::size_t>((h + rows - 1) / rows);
    try {
        std::vector<Reach> reach;
        reach.reserve(markups.size());
        for (const ExportMarkup* m : markups) reach.push_back(reach_of(*m));
        // Sized beforehand, so each task writes only its own slot and page order holds whichever
        // band finishes first.
        std::vector<Band> bands(count);
        tbb::parallel_for(std::size_t{0}, count, [&](std::size_t i) {
            const int top = static_cast<int>(i) * rows, band_h = std::min(rows, h - top);
            // Faults are kept with their band, not thrown out of parallel_for, so the other bands
            // finish and the topmost fault is the one reported.
            try {
                std::vector<const ExportMarkup*> touching;
                // Band edges are turned into interface coordinates to compare with the reach;
                // going through the list in order keeps the stacking.
                for (std::size_t m = 0; m < markups.size(); ++m)
                    if (reach[m].touches(y0 + top, y0 + top + band_h)) touching.push_back(markups[m]);
                // The workers share the work but not their buffers; only the last index writes the
                // final blocks.
                bands[i] = workspace_->scratch.local().render_band(w, top, band_h, i + 1 == count, x0, y0, touching);
            } catch (const std::bad_alloc&) {
                bands[i].error = "PNG encoding failed: out of memory";
            } catch (const std::exception& e) {
                bands[i].error = std::string("PNG encoding failed: ") + e.what();
            }
        });
        std::vector<const Piece*> rgb, alpha;
        // The lists point into `bands`, which must stay unchanged until the pieces are joined.
        for (const Band& band : bands) {
            if (!band.error.empty()) return fail(band.error);
            rgb.push_back(&band.rgb);
            alpha.push_back(&band.alpha);
        }
        return MarkupStamp{static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), join_pieces(rgb),
                           join_pieces(alpha)};
    } catch (const std::bad_alloc&) {
        return fail(std::string("PNG encoding failed: out of memory"));
    }
}

// Paints twice: a first pass over rows of tiles only notes where ink is, then render makes each
// box anew, with its own prediction and streams. A page without ink gives an empty list and prints
// nothing.
Expected<std::vector<MarkupStampTile>, std::string> MarkupStamper::render_inked(
    std::uint16_t width, std::uint16_t height, double x0, double y0, const std::vector<const ExportMarkup*>& markups) {
    if (auto too_large = size_failure(width, height, kMaxStampPixels)) return fail(std::move(*too_large));
    const int w = std::max<int>(width, 1), h = std::max<int>(height, 1);
    const std::size_t count = static_cast<std::size_t>((h + kStampTileSide - 1) / kStampTileSide);
    std::vector<std::vector<bool>> inked(count);
    try {
        std::vector<Reach> reach;
        reach.reserve(markups.size());
        for (const ExportMarkup* m : markups) reach.push_back(reach_of(*m));
        // One slot per row of tiles, written by its own task and looked through once all are done.
        std::vector<std::string> errors(count);
        tbb::parallel_for(std::size_t{0}, count, [&](std::size_t i) {
            const int top = static_cast<int>(i) * kStampTileSide, row_h = std::min(kStampTileSide, h - top);
            try {
                std::vector<const ExportMarkup*> touching;
                for (std::size_t m = 0; m < markups.size(); ++m)
                    if (reach[m].touches(y0 + top, y0 + top + row_h)) touching.push_back(markups[m]);
                auto row = workspace_->scratch.local().inked_tiles(w, top, row_h, x0, y0, touching);
                if (row)
                    inked[i] = std::move(*row);
                else
                    errors[i] = std::move(row).error();
            } catch (const std::bad_alloc&) {
                errors[i] = "PNG encoding failed: out of memory";
            } catch (const std::exception& e) {
                errors[i] = std::string("PNG encoding failed: ") + e.what();
            }
        });
        for (const std::string& e : errors)
            if (!e.empty()) return fail(e);
    } catch (const std::bad_alloc&) {
        return fail(std::string("PNG encoding failed: out of memory"));
    }
    std::vector<MarkupStampTile> tiles;
    for (const TileBox& b : separate_boxes(inked)) {
        const int left = b.col0 * kStampTileSide, top = b.row0 * kStampTileSide;
        // Boxes end on tile edges, which can lie past the page, so the right and bottom sides are
        // cut to its size.
        const int right = std::min(w, b.col1 * kStampTileSide), bottom = std::min(h, b.row1 * kStampTileSide);
        // Moving the origin by the box's corner keeps each markup at its place on the page. A box
        // is no larger than the page, which has passed the size check. render prints its log lines
        // once for each box.
        auto stamp = render(static_cast<std::uint16_t>(right - left), static_cast<std::uint16_t>(bottom - top),
                            x0 + left, y0 + top, markups);
        if (!stamp) return fail(std::move(stamp).error());
        // The position is in page pixels from the top left corner; the stamp itself knows only its
        // own size.
        tiles.push_back({static_cast<std::uint32_t>(left), static_cast<std::uint32_t>(top), std::move(*stamp)});
    }
    return tiles;
}

}  // namespace brev
