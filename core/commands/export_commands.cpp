// export_pdf: chosen pages of a source PDF copied into a new PDF, each page's
// markups stamped on as images, with note texts, area labels and legends as
// PDF content.
#include "commands/export_commands.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <cmath>
#include <iostream>
#include <map>

#include "commands/legend_box.hpp"
#include "common/files.hpp"
#include "markup_raster/markup_properties.hpp"
#include "mupdf_wrapper/pdf_export.hpp"
#include "project_io/project_paths.hpp"

namespace brev::commands {
namespace {

using markup::export_form::Point;
using MarkupList = std::vector<const ExportMarkup*>;

// Side of the tiles that a region too large for one image is cut into.
constexpr std::uint32_t kTileSide = 4096;
constexpr const char* kSourceChanged = "the source PDF changed while it was exported";

// The largest side of a PDF page, in points.
constexpr double kLargestPage = 14400;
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
            if (auto index = parse_page_index(std::string_view(key).substr(colon + 1)))
                target = &groups.by_page[*index];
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

// The box of every drawable point (count symbols with their extent) grown by
// the margin and cut to the page (`page`, in interface pixels): nothing
// beyond it can be seen. Nothing when no point is left or the box misses
// the page.
std::optional<Region> markup_region(const MarkupList& markups, const Region& page, Region& bbox) {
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
                if (!drawable(p)) continue;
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
    Region r{std::max(lx - margin, page.x0), std::max(ly - margin, page.y0), std::min(ux + margin, page.x1),
             std::min(uy + margin, page.y1)};
    if (!std::isfinite(r.x0) || !std::isfinite(r.y0) || !std::isfinite(r.x1) || !std::isfinite(r.y1))
        return std::nullopt;
    if (!(r.x0 < r.x1) || !(r.y0 < r.y1)) return std::nullopt;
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
    const std::int32_t code = ov.stamp(stamp.width, stamp.height, stamp.rgb, stamp.alpha, dx, dy, dw, dh);
    if (code != 0)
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
    // Parts side by side would blend their translucent fills twice where a
    // viewer fits both to the same device pixels: the region is one image
    // whenever one image can hold it.
    const bool one_image = render_w <= kMaxRasterSide && render_h <= kMaxRasterSide && pixels <= kMaxStampPixels;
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

// First and last drawable points of a path.
std::optional<std::pair<Point, Point>> path_ends(const std::vector<Point>& path) {
    std::optional<Point> first, last;
    for (const Point& p : path) {
        if (!drawable(p)) continue;
        if (!first) first = p;
        last = p;
    }
    if (!first) return std::nullopt;
    return std::pair{*first, *last};
}

void draw_note_text(const PdfOverlay& ov, const ExportMarkup& m, float room) {
    const Json* text = property(m.properties, "text");
    if (text == nullptr || !text->is_string() || m.paths.empty()) return;
    auto ends = path_ends(m.paths[0]);
    if (!ends) return;
    const auto [first, last] = *ends;
    const double theta = std::atan2(double{last.y} - first.y, double{last.x} - first.x);
    ov.draw_text(static_cast<float>(last.x / 3.0 + 5 * std::cos(theta)),
                 static_cast<float>(last.y / 3.0 + 5 * std::sin(theta)),
                 visible_text(text->get_ref<const std::string&>(), 10.0f, room), 10.0f, 0, 0, 0);
}

void draw_area_labels(const PdfOverlay& ov, const ExportMarkup& m, float room) {
    const Json* labels = property(m.properties, "exportLabels");
    if (labels == nullptr || !labels->is_array()) return;
    for (const Json& label : *labels) {
        const Json* pos = property(label, "pos");
        if (pos == nullptr) continue;
        const Json* text = property(label, "text");
        const std::string shown = text != nullptr && text->is_string() ? text->get<std::string>() : std::string();
        const double x = number_property(*pos, "x").value_or(0), y = number_property(*pos, "y").value_or(0);
        ov.draw_text(static_cast<float>(x / 3), static_cast<float>(y / 3), visible_text(shown, 10.0f, room), 10.0f, 0,
                     0, 0);
    }
}

// `room`: the page's diagonal in points, the longest run of text it can show.
void draw_texts(const PdfOverlay& ov, const MarkupList& markups, bool include_area_labels, float room) {
    for (const ExportMarkup* m : markups) {
        if (m->type == "note") {
            draw_note_text(ov, *m, room);
        } else if (m->type == "area") {
            if (include_area_labels) draw_area_labels(ov, *m, room);
        } else if (m->type == "legend") {
            if (!m->paths.empty() && m->paths[0].size() >= 3) draw_legend_box(ov, *m, room);
        }
    }
}

Expected<void, std::string> stamp_page(MarkupStamper& stamper, PdfExport& out, std::int32_t src, std::int32_t dest,
                                       const MarkupList& markups, bool include_area_labels) {
    auto begun = out.begin_overlay(dest);
    if (!begun) return fail(begun.error().display());
    ExportOverlay& overlay = *begun;

    const auto bounds = out.page_bounds(dest);
    // Interface pixels are points times 3 from the page's top-left corner.
    // Page bounds that cannot be read give the largest page a PDF may have.
    const double page_w = bounds ? double{bounds->x1} - bounds->x0 : kLargestPage;
    const double page_h = bounds ? double{bounds->y1} - bounds->y0 : kLargestPage;
    const Region page{0, 0, page_w * 3, page_h * 3};
    Region bbox{};
    if (auto region = markup_region(markups, page, bbox)) {
        const Region& r = *region;
        std::cout << "=== PDF EXPORT DEBUG ===" << std::endl;
        std::cout << "Page Index: " << dest << " (Src: " << src << ")" << std::endl;
        if (bounds)
            std::cout << six_fields("PDF Page Bounds (Points): ", bounds->x0, bounds->y0, bounds->x1, bounds->y1)
                      << std::endl;
        std::cout << six_fields("Frontend AABB (3x Pixels): ", bbox.x0, bbox.y0, bbox.x1, bbox.y1) << std::endl;
        std::cout << six_fields("Expanded Rect (3x Pixels): ", r.x0, r.y0, r.x1, r.y1) << std::endl;
        const std::uint16_t render_w = render_side(r.x1 - r.x0), render_h = render_side(r.y1 - r.y0);
        std::cout << "Render size: render_w=" << render_w << "px, render_h=" << render_h << "px, EXPORT_SCALE=1"
                  << std::endl;
        if (render_w > 0 && render_h > 0) {
            auto stamped = stamp_raster(stamper, overlay.drawing(), markups, r, render_w, render_h);
            if (!stamped) return stamped;
        }
    }
    draw_texts(overlay.drawing(), markups, include_area_labels, static_cast<float>(std::hypot(page_w, page_h)));

    if (const std::int32_t code = overlay.end(); code != 0)
        return fail("Failed to end overlay (code: " + std::to_string(code) + ")");
    return {};
}

// The source as the export opened it: held open from the first check to the
// last, so the export reads one file whatever is renamed over its path, and
// a rewrite of that file in place shows in its size and times.
class SourceSnapshot {
public:
    static Expected<SourceSnapshot, std::string> open(const std::filesystem::path& path) {
        // Never blocks: a FIFO or a device is refused before anything reads it.
        SourceSnapshot snap(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        if (snap.fd_ < 0) return fail("Failed to open the source PDF " + path.string() + ": " + errno_text(errno));
        if (::fstat(snap.fd_, &snap.at_open_) != 0)
            return fail("Failed to open the source PDF " + path.string() + ": " + errno_text(errno));
        if (!S_ISREG(snap.at_open_.st_mode))
            return fail(
                "Failed to open the source PDF " + path.string() + ": " +
                (S_ISDIR(snap.at_open_.st_mode) ? errno_text(EISDIR) : std::string("it is not a regular file")));
        return snap;
    }
    SourceSnapshot(SourceSnapshot&& o) noexcept : fd_(std::exchange(o.fd_, -1)), at_open_(o.at_open_) {}
    SourceSnapshot& operator=(SourceSnapshot&&) = delete;
    ~SourceSnapshot() {
        if (fd_ >= 0) ::close(fd_);
    }

    // The held file by a name of its own, for MuPDF to open.
    std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

    bool unchanged() const {
        struct stat now {};
        return ::fstat(fd_, &now) == 0 && now.st_size == at_open_.st_size &&
               now.st_mtim.tv_sec == at_open_.st_mtim.tv_sec && now.st_mtim.tv_nsec == at_open_.st_mtim.tv_nsec &&
               now.st_ctim.tv_sec == at_open_.st_ctim.tv_sec && now.st_ctim.tv_nsec == at_open_.st_ctim.tv_nsec;
    }

    bool is(const std::filesystem::path& other) const {
        struct stat st {};
        return ::lstat(other.c_str(), &st) == 0 && st.st_dev == at_open_.st_dev && st.st_ino == at_open_.st_ino;
    }

private:
    explicit SourceSnapshot(int fd) : fd_(fd) {}
    int fd_;
    struct stat at_open_ {};
};

// Where the export is written: the folder resolved, the name kept, so a
// link at the path is replaced by the new file and never written through.
Expected<std::filesystem::path, std::string> export_target(const std::string& text) {
    namespace fs = std::filesystem;
    auto validated = project_io::validate_project_path(text);
    if (!validated) return validated;
    const fs::path requested(text);
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(requested, ec))) return validated;
    const fs::path folder = fs::canonical(requested.parent_path(), ec);
    if (ec) return fail("Failed to canonicalize parent path: " + ec.message());
    return project_io::join_canonical_parent(requested, folder);
}

// More entries than any real export lists; repeats share their page's
// objects, so the bound is only there to keep the output's page tree sane.
constexpr std::size_t kMaxPageListEntries = 100000;

// A page the source lacks fails its copy, in the bridge.
Expected<void, std::string> check_page_list(const std::vector<std::int32_t>& pages) {
    if (pages.size() > kMaxPageListEntries)
        return fail("The page list names " + std::to_string(pages.size()) + " pages, more than the " +
                    std::to_string(kMaxPageListEntries) + " one export may hold");
    return {};
}

// Copies every page from the held source, stamps each, then saves; the source
// is checked for changes once its pages are copied, before the file is placed.
Expected<void, std::string> write_export(const SourceSnapshot& snapshot, const std::filesystem::path& output,
                                         const std::vector<std::int32_t>& page_indices,
                                         const ExportMarkupPages& markups, bool include_area_labels) {
    auto out = PdfExport::open(snapshot.path());
    if (!out) return fail(out.error().display());
    if (auto pages = check_page_list(page_indices); !pages) return pages;

    if (auto copied = out->copy_pages(page_indices); !copied) return fail(copied.error().display());

    const PageGroups groups = group_markups(markups);
    MarkupStamper stamper;
    for (std::size_t dest = 0; dest < page_indices.size(); ++dest) {
        const std::int32_t page = page_indices[dest];
        std::cout << "DEBUG: processing page " << page << " (dest " << dest << ")" << std::endl;

        MarkupList list;
        if (auto it = groups.by_page.find(page); it != groups.by_page.end()) list = it->second;
        list.insert(list.end(), groups.everywhere.begin(), groups.everywhere.end());
        if (list.empty()) continue;
        auto stamped = stamp_page(stamper, *out, page, static_cast<std::int32_t>(dest), list, include_area_labels);
        if (!stamped) return stamped;
    }
    if (!snapshot.unchanged()) return fail(std::string(kSourceChanged));
    if (auto saved = out->save(output.string()); !saved) return fail(saved.error().display());
    return {};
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
    auto output = export_target(output_path);
    if (!output) return fail(std::move(output).error());
    auto snapshot = SourceSnapshot::open(*source);
    if (!snapshot) return fail(std::move(snapshot).error());
    if (snapshot->is(*output)) return fail(std::string("Invalid path: the output path is the source PDF"));
    std::error_code ec;
    const auto output_status = std::filesystem::symlink_status(*output, ec);
    if (std::filesystem::is_directory(output_status))
        return fail("Cannot export to " + output->string() + ": it is a folder");
    if (!std::filesystem::is_symlink(output_status))
        if (auto special = refuse_special_file(*output); !special) return fail(special.error());
    if (!std::filesystem::is_directory(output->parent_path(), ec))
        return fail("Export folder not found: " + output->parent_path().string());
    if (page_indices.empty()) return fail(std::string("No pages to export"));

    std::cout << "Exporting to: " << output_path << std::endl;
    std::cout << "Total pages to export: " << page_indices.size() << std::endl;

    auto written = write_export(*snapshot, *output, page_indices, markups, include_area_labels);
    // A source rewritten under the export explains whatever went wrong with it.
    if (!written) return fail(snapshot->unchanged() ? std::move(written).error() : std::string(kSourceChanged));
    return Json(output_path);
}

}  // namespace brev::commands
