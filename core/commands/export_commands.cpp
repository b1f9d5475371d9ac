// export_pdf: chosen pages of a source PDF copied into a new PDF, each page's
// markups stamped on as images, with note texts, area labels and legends as
// PDF content.
#include "commands/export_commands.hpp"

#include <sys/stat.h>

#include <charconv>
#include <filesystem>
#include <cmath>
#include <iostream>
#include <map>

#include "commands/legend_box.hpp"
#include "common/files.hpp"
#include "markup_raster/markup_properties.hpp"
#include "mupdf_wrapper/mupdf_doc.hpp"
#include "project_io/project_paths.hpp"

namespace brev::commands {
namespace {

using markup::export_form::Point;
using MarkupList = std::vector<const ExportMarkup*>;

// Side of the tiles that a region too large for one image is cut into.
constexpr std::uint32_t kTileSide = 4096;
// Most pixels of one page's markup region, checked before anything is drawn.
constexpr std::uint64_t kMaxRegionPixels = std::uint64_t{1} << 28;

struct PageGroups {
    std::map<std::int32_t, MarkupList> by_page;
    MarkupList everywhere;  // the key "default": stamped on every page
};

PageGroups group_markups(const ExportMarkupPages& pages) {
    PageGroups groups;
    for (const auto& [key, list] : pages) {
        MarkupList visible = visible_markups_for_export(list);
        if (visible.empty()) continue;
        MarkupList* target = nullptr;
        if (key == "default") {
            target = &groups.everywhere;
        } else if (auto colon = key.rfind(':'); colon != std::string::npos) {
            // The document id before the colon is not looked at.
            if (auto index = parse_page_index(std::string_view(key).substr(colon + 1))) target = &groups.by_page[*index];
        } else {
            target = &groups.by_page[parse_page_index(key).value_or(0)];
        }
        if (target != nullptr) target->insert(target->end(), visible.begin(), visible.end());
    }
    return groups;
}

// Extent of a count symbol for the region: the export size, else twice the
// symbol size, each side chosen by itself.
std::pair<double, double> count_extent(const ExportMarkup& m) {
    const double twice = 2.0 * number_property(m.properties, "symbolSize").value_or(20.0);
    return {number_property(m.properties, "exportWidth").value_or(twice),
            number_property(m.properties, "exportHeight").value_or(twice)};
}

struct Region {
    double x0, y0, x1, y1;
};

// The box of every finite point (count symbols with their extent) grown by
// the margin; nothing when no point is left.
std::optional<Region> markup_region(const MarkupList& markups, Region& bbox) {
    double lx = INFINITY, ly = INFINITY, ux = -INFINITY, uy = -INFINITY;
    auto add = [&](double x, double y) {
        if (!std::isfinite(x) || !std::isfinite(y)) return;
        lx = std::min(lx, x), ly = std::min(ly, y), ux = std::max(ux, x), uy = std::max(uy, y);
    };
    double margin = 10.0;
    for (const ExportMarkup* m : markups) {
        const bool count = m->type == "count";
        const auto [w, h] = count ? count_extent(*m) : std::pair<double, double>{0, 0};
        if (count) {
            // A value that is not a finite number does not change the margin.
            if (std::isfinite(w)) margin = std::max(margin, w / 2);
            if (std::isfinite(h)) margin = std::max(margin, h / 2);
        }
        for (const auto& path : m->paths) {
            for (const Point& p : path) {
                if (!finite(p)) continue;
                add(p.x, p.y);
                if (count) {
                    add(p.x - w / 2, p.y - h / 2);
                    add(p.x + w / 2, p.y + h / 2);
                }
            }
        }
    }
    if (lx > ux || ly > uy) return std::nullopt;
    bbox = {lx, ly, ux, uy};
    margin += 10.0;
    Region r{lx - margin, ly - margin, ux + margin, uy + margin};
    if (!std::isfinite(r.x0) || !std::isfinite(r.y0) || !std::isfinite(r.x1) || !std::isfinite(r.y1))
        return std::nullopt;
    return r;
}

std::uint16_t render_side(double extent) {
    const double c = std::ceil(extent);
    if (!(c > 0)) return 0;
    return static_cast<std::uint16_t>(std::min(c, 65535.0));
}

template <class T>
std::string six_fields(const char* label, T x0, T y0, T x1, T y1) {
    return std::string(label) + "x0=" + log_number(x0) + ", y0=" + log_number(y0) + ", x1=" + log_number(x1) +
           ", y1=" + log_number(y1) + ", width=" + log_number(x1 - x0) + ", height=" + log_number(y1 - y0);
}

// Ends the overlay exactly once, also when the export stops half-way.
class OpenOverlay {
public:
    explicit OpenOverlay(PdfOverlay ov) : ov_(ov) {}
    ~OpenOverlay() {
        if (ov_.overlay != nullptr) mupdf_end_overlay(ov_.ctx, ov_.overlay);
    }
    OpenOverlay(const OpenOverlay&) = delete;
    OpenOverlay& operator=(const OpenOverlay&) = delete;
    const PdfOverlay& get() const { return ov_; }
    std::int32_t end() { return mupdf_end_overlay(ov_.ctx, std::exchange(ov_.overlay, nullptr)); }

private:
    PdfOverlay ov_;
};

// One stamped image: its pixels placed at interface point (ox, oy), reaching
// to (ex, ey).
Expected<void, std::string> place_stamp(const PdfOverlay& ov, const MarkupStamp& stamp, double ox, double oy, double ex,
                                        double ey) {
    const float dx = static_cast<float>(ox / 3), dy = static_cast<float>(oy / 3);
    const float dw = static_cast<float>((ex - ox) / 3), dh = static_cast<float>((ey - oy) / 3);
    std::cout << "DEBUG Stamp: Dest x=" << log_number(dx) << ", y=" << log_number(dy) << ", w=" << log_number(dw)
              << ", h=" << log_number(dh) << " (PDF Points)" << std::endl;
    std::cout << "DEBUG Stamp: Output PNG size=" << stamp.rgb.size() + stamp.alpha.size() << " bytes" << std::endl;
    // A stamp the PDF refuses would leave the page without its markups.
    if (const std::int32_t code =
            mupdf_overlay_stamp(ov.ctx, ov.overlay, stamp.width, stamp.height, stamp.rgb.data(), stamp.rgb.size(),
                                stamp.alpha.data(), stamp.alpha.size(), dx, dy, dw, dh);
        code != 0)
        return fail("PDF operation failed: Failed to stamp the markup image (code: " + std::to_string(code) + ")");
    return {};
}

// The inked tiles of one image, or of each part when the region is larger
// than one image may be; clear tiles are not stamped.
Expected<void, std::string> stamp_raster(MarkupStamper& stamper, const PdfOverlay& ov, const MarkupList& markups,
                                         const Region& r, std::uint16_t render_w, std::uint16_t render_h) {
    const std::uint64_t pixels = std::uint64_t{render_w} * render_h;
    if (pixels > kMaxRegionPixels)
        return fail("PNG encoding failed: the markup region of " + std::to_string(render_w) + " x " +
                    std::to_string(render_h) + " pixels is too large");
    const bool one_image = render_w <= kMaxRasterSide && render_h <= kMaxRasterSide && pixels <= kMaxRasterPixels;
    const std::uint32_t step = one_image ? 65536u : kTileSide;
    for (std::uint32_t py = 0; py < render_h; py += step) {
        for (std::uint32_t px = 0; px < render_w; px += step) {
            const double ox = r.x0 + px, oy = r.y0 + py;
            // Inner parts are whole; the last ones end at the unrounded region.
            const double ex = std::min(ox + step, r.x1), ey = std::min(oy + step, r.y1);
            const auto w = static_cast<std::uint16_t>(std::min<std::uint32_t>(step, render_w - px));
            const auto h = static_cast<std::uint16_t>(std::min<std::uint32_t>(step, render_h - py));
            auto tiles = stamper.render_inked(w, h, ox, oy, markups);
            if (!tiles) return fail(std::move(tiles).error());
            // Each tile keeps its place in the whole image, which spans the
            // unrounded region: a pixel is slightly less than one unit there.
            const double sx = (ex - ox) / w, sy = (ey - oy) / h;
            for (const MarkupStampTile& t : *tiles) {
                const double tx = ox + t.col * sx, ty = oy + t.row * sy;
                auto placed = place_stamp(ov, t.stamp, tx, ty, tx + t.stamp.width * sx, ty + t.stamp.height * sy);
                if (!placed) return placed;
            }
        }
    }
    return {};
}

// First and last finite points of a path.
std::optional<std::pair<Point, Point>> path_ends(const std::vector<Point>& path) {
    std::optional<Point> first, last;
    for (const Point& p : path) {
        if (!finite(p)) continue;
        if (!first) first = p;
        last = p;
    }
    if (!first) return std::nullopt;
    return std::pair{*first, *last};
}

void draw_note_text(const PdfOverlay& ov, const ExportMarkup& m) {
    const Json* text = property(m.properties, "text");
    if (text == nullptr || !text->is_string() || m.paths.empty()) return;
    auto ends = path_ends(m.paths[0]);
    if (!ends) return;
    const auto [first, last] = *ends;
    const double theta = std::atan2(double{last.y} - first.y, double{last.x} - first.x);
    ov.draw_text(static_cast<float>(last.x / 3.0 + 5 * std::cos(theta)),
                 static_cast<float>(last.y / 3.0 + 5 * std::sin(theta)), text->get_ref<const std::string&>(), 10.0f, 0,
                 0, 0);
}

void draw_area_labels(const PdfOverlay& ov, const ExportMarkup& m) {
    const Json* labels = property(m.properties, "exportLabels");
    if (labels == nullptr || !labels->is_array()) return;
    for (const Json& label : *labels) {
        const Json* pos = property(label, "pos");
        if (pos == nullptr) continue;
        const Json* text = property(label, "text");
        const std::string shown = text != nullptr && text->is_string() ? text->get<std::string>() : std::string();
        const double x = number_property(*pos, "x").value_or(0), y = number_property(*pos, "y").value_or(0);
        ov.draw_text(static_cast<float>(x / 3), static_cast<float>(y / 3), shown, 10.0f, 0, 0, 0);
    }
}

void draw_texts(const PdfOverlay& ov, const MarkupList& markups, bool include_area_labels) {
    for (const ExportMarkup* m : markups) {
        if (m->type == "note") {
            draw_note_text(ov, *m);
        } else if (m->type == "area") {
            if (include_area_labels) draw_area_labels(ov, *m);
        } else if (m->type == "legend") {
            if (!m->paths.empty() && m->paths[0].size() >= 3) draw_legend_box(ov, *m);
        }
    }
}

Expected<void, std::string> stamp_page(MarkupStamper& stamper, MuPdfDoc& out, std::int32_t src, std::int32_t dest,
                                       const MarkupList& markups, bool include_area_labels) {
    auto begun = out.begin_overlay(dest);
    if (!begun) return fail(begun.error().display());
    OpenOverlay overlay(*begun);

    Region bbox{};
    if (auto region = markup_region(markups, bbox)) {
        const Region& r = *region;
        std::cout << "=== PDF EXPORT DEBUG ===" << std::endl;
        std::cout << "Page Index: " << dest << " (Src: " << src << ")" << std::endl;
        if (auto b = out.page_bounds(dest))
            std::cout << six_fields("PDF Page Bounds (Points): ", b->x0, b->y0, b->x1, b->y1) << std::endl;
        std::cout << six_fields("Frontend AABB (3x Pixels): ", bbox.x0, bbox.y0, bbox.x1, bbox.y1) << std::endl;
        std::cout << six_fields("Expanded Rect (3x Pixels): ", r.x0, r.y0, r.x1, r.y1) << std::endl;
        const std::uint16_t render_w = render_side(r.x1 - r.x0), render_h = render_side(r.y1 - r.y0);
        std::cout << "Render size: render_w=" << render_w << "px, render_h=" << render_h << "px, EXPORT_SCALE=1"
                  << std::endl;
        if (render_w > 0 && render_h > 0) {
            auto stamped = stamp_raster(stamper, overlay.get(), markups, r, render_w, render_h);
            if (!stamped) return stamped;
        }
    }
    draw_texts(overlay.get(), markups, include_area_labels);

    if (const std::int32_t code = overlay.end(); code != 0)
        return fail("Failed to end overlay (code: " + std::to_string(code) + ")");
    return {};
}

bool same_file(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

}  // namespace

std::vector<const ExportMarkup*> visible_markups_for_export(const std::vector<ExportMarkup>& markups) {
    std::vector<const ExportMarkup*> out;
    for (const auto& m : markups) {
        const Json* hidden = property(m.properties, "hidden");
        if (hidden != nullptr && hidden->is_boolean() && hidden->get<bool>()) continue;
        out.push_back(&m);
    }
    return out;
}

std::optional<std::int32_t> parse_page_index(std::string_view text) {
    const bool plus = !text.empty() && text[0] == '+';
    if (plus) text.remove_prefix(1);
    // A second sign ("+-1", "++1") or nothing after the sign is not a number.
    if (text.empty() || text[0] == '+' || (plus && text[0] == '-')) return std::nullopt;
    std::int32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

CommandResult export_pdf(CommandEnv&, std::string source_path, std::string output_path,
                         std::vector<std::int32_t> page_indices, ExportMarkupPages markups,
                         std::optional<markup::export_form::LegendData>, bool include_area_labels) {
    if (source_path.empty() || output_path.empty()) return fail(std::string("Paths cannot be empty"));
    auto source = project_io::validate_project_path(source_path);
    if (!source) return fail(std::move(source).error());
    auto output = project_io::validate_project_path(output_path);
    if (!output) return fail(std::move(output).error());
    if (same_file(source->string(), output->string()))
        return fail(std::string("Invalid path: the output path is the source PDF"));
    if (auto special = refuse_special_file(*output); !special) return fail(special.error());
    if (std::error_code ec; !std::filesystem::is_directory(output->parent_path(), ec))
        return fail("Export folder not found: " + output->parent_path().string());
    if (page_indices.empty()) return fail(std::string("No pages to export"));

    std::cout << "Exporting to: " << output_path << std::endl;
    std::cout << "Total pages to export: " << page_indices.size() << std::endl;

    // The sibling is declared last so it is dropped first.
    auto out = MuPdfDoc::create_pdf();
    if (!out) return fail(out.error().display());
    auto src = (*out)->open_sibling_doc(source->string());
    if (!src) return fail(src.error().display());

    const PageGroups groups = group_markups(markups);
    MarkupStamper stamper;
    for (std::size_t dest = 0; dest < page_indices.size(); ++dest) {
        const std::int32_t page = page_indices[dest];
        std::cout << "DEBUG: processing page " << page << " (dest " << dest << ")" << std::endl;
        if (auto copied = (*out)->copy_page(**src, page); !copied) return fail(copied.error().display());

        MarkupList list;
        if (auto it = groups.by_page.find(page); it != groups.by_page.end()) list = it->second;
        list.insert(list.end(), groups.everywhere.begin(), groups.everywhere.end());
        if (list.empty()) continue;
        auto stamped = stamp_page(stamper, **out, page, static_cast<std::int32_t>(dest), list, include_area_labels);
        if (!stamped) return fail(std::move(stamped).error());
    }

    if (auto saved = (*out)->save_pdf(output->string()); !saved) return fail(saved.error().display());
    return Json(output_path);
}

}  // namespace brev::commands
