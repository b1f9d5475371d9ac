// Marked-up export of 20 pages of a large drawing with 500 markups each,
// against the same export without markups (copy and save only): time and
// output size. The stamp itself is measured both ways in the same run: the
// whole region as one image (the former path, kept here as the reference)
// and only its inked tiles (the export's path); the two are also written
// into PDFs of their own, drawn with mutool and compared pixel by pixel.
// Last, one sheet listed 10,000 times against 100 sheets listed once.
// Prints each figure beside its reference; exits non-zero when one is missed.
#include <cairo-pdf.h>
#include <cairo.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "bridge/bridge_pdf_write.h"
#include "commands/export_commands.hpp"
#include "markup_raster/markup_raster.hpp"
#include "mupdf_wrapper/mupdf_doc.hpp"
#include "runtime/app_handle.hpp"
#include "runtime/task_pool.hpp"

namespace {

namespace fs = std::filesystem;
using brev::Json;
using brev::bench::QuietApp;

// Main builds this many drawing pages and markup lists and later expects the same number of stamp
// regions, so page number, markup list and region share one index from 0 to 19.
constexpr int kPages = 20;
constexpr int kMarkupsPerPage = 500;
// Sizes are in PDF points. The markup code works at three pixels a point, so the same sheet is
// 7776 x 5184 there.
constexpr double kPageW = 2592, kPageH = 1728;  // 36 x 24 inches
// Marked exports run inside the loop of plain ones, so the second count must not exceed the first
// or the extra marked runs would not happen.
constexpr int kPlainRuns = 5, kMarkedRuns = 3;

// A plan sheet: a dense grid of walls, dimension lines and room labels.
void write_drawing(const fs::path& path, int pages = kPages) {
    cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), kPageW, kPageH);
    cairo_t* cr = cairo_create(surface);
    // The fixed seed gives the same drawing at each start, so figures from separate runs can be
    // compared.
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> x(0, kPageW), y(0, kPageH), d(-40, 40);
    for (int page = 0; page < pages; ++page) {
        cairo_set_line_width(cr, 0.5);
        for (int i = 0; i < 15000; ++i) {
            const double x0 = x(rng), y0 = y(rng);
            cairo_move_to(cr, x0, y0);
            cairo_line_to(cr, x0 + d(rng), y0 + d(rng));
        }
        // All 15,000 segments of the page gather in one path and are painted by this single
        // stroke, which also clears the path for the next page.
        cairo_stroke(cr);
        cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr, 7);
        for (int i = 0; i < 400; ++i) {
            cairo_move_to(cr, x(rng), y(rng));
            // The label number stays unique across pages because a page has fewer than 1,000
            // labels: page 3, label 12 gives ROOM 3012.
            cairo_show_text(cr, ("ROOM " + std::to_string(page * 1000 + i)).c_str());
        }
        // Ends the current PDF page; the next drawing call starts on a blank one.
        cairo_show_page(cr);
    }
    // The context holds its own reference to the surface. Only when both references are gone does
    // cairo finish the PDF, so the file must not be read before this function returns.
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

// A list whose entries are all pairs starting with a string becomes a JSON object. The point lists
// below hold objects instead of such pairs, so they stay arrays.
Json point(double px, double py) { return {{"x", px}, {"y", py}}; }

// 500 markups of the kinds a takeoff holds, spread over the page
// (interface pixels: points times 3).
std::vector<brev::ExportMarkup> page_markups(int page) {
    // A seed per page gives each page its own layout, the same at every start.
    std::mt19937 rng(100 + page);
    // Starts stop 600 pixels short of the right and bottom edges and extents stay under 500, so
    // all points lie on the sheet: the largest x is below 7176 + 500 = 7676 of 7776.
    std::uniform_real_distribution<double> x(30, kPageW * 3 - 600), y(30, kPageH * 3 - 600), s(60, 500);
    std::vector<brev::ExportMarkup> out;
    for (int i = 0; i < kMarkupsPerPage; ++i) {
        const double x0 = x(rng), y0 = y(rng), w = s(rng), h = s(rng);
        Json m = {{"id", std::to_string(i)}, {"properties", Json::object()}};
        // The remainder fixes the mix: of 500 markups, 200 are areas and 100 each are counts,
        // lines and notes.
        switch (i % 5) {
            case 0:
            case 1:
                m["type"] = "area";
                // The outer braces are the list of paths and the inner ones the points of its
                // single path.
                m["paths"] = {{point(x0, y0), point(x0 + w, y0), point(x0 + w, y0 + h), point(x0, y0 + h)}};
                m["properties"] = {{"color", "#3366ff"}, {"alpha", 0.35}, {"thickness", 3}};
                break;
            case 2:
                m["type"] = "count";
                m["paths"] = {{point(x0, y0), point(x0 + w, y0 + h), point(x0 + h, y0 + w)}};
                m["properties"] = {{"shape", "circle"}, {"symbolSize", 12}, {"color", "#00aa00"}};
                break;
            case 3:
                m["type"] = "linear";
                m["paths"] = {{point(x0, y0), point(x0 + w, y0), point(x0 + w, y0 + h)}};
                m["properties"] = {{"color", "#ff0000"}, {"thickness", 4}};
                break;
            default:
                m["type"] = "note";
                m["paths"] = {{point(x0, y0), point(x0 + w, y0 + h / 3)}};
                m["properties"] = {{"text", "Check " + std::to_string(i)}, {"color", "#aa00aa"}};
                break;
        }
        // The result is dereferenced without a check, so a kind added to the switch must carry all
        // that the reader requires.
        out.push_back(*brev::ArgReader<brev::ExportMarkup>::read(m));
    }
    return out;
}

// Times one export of the listed pages. A failed export ends the program with status 2, so its
// short time cannot enter the figures as a fast run.
double export_pages(brev::CommandEnv& env, const fs::path& source, const fs::path& output,
                    const std::vector<std::int32_t>& pages, const brev::commands::ExportMarkupPages& markups) {
    // Declared outside the timed lambda so that the outcome can be examined once the clock has
    // stopped.
    brev::CommandResult r = brev::Json();
    const double s = brev::bench::seconds_of([&] {
        r = brev::commands::export_pdf(env, source.string(), output.string(), pages, markups, std::nullopt, true);
    });
    if (!r) {
        std::fprintf(stderr, "export failed: %s\n", r.error().c_str());
        std::exit(2);
    }
    return s;
}

// Exports the whole drawing, pages 0 to 19 in order; an empty markup list gives the plain
// reference.
double export_once(brev::CommandEnv& env, const fs::path& source, const fs::path& output,
                   const brev::commands::ExportMarkupPages& markups) {
    std::vector<std::int32_t> pages;
    for (int i = 0; i < kPages; ++i) pages.push_back(i);
    return export_pages(env, source, output, pages, markups);
}

// One sheet listed 10,000 times against 100 sheets once each: repeats share
// their page's objects, so the long list costs its page entries, not copies.
bool repeated_pages(brev::CommandEnv& env, const fs::path& dir) {
    constexpr int kSheets = 100, kRepeats = 10000, kRuns = 3;
    const fs::path source = dir / "hundred.pdf";
    write_drawing(source, kSheets);
    // The second vector holds 10,000 zeros, which is page 0 listed again and again; the first
    // starts empty and receives 0 to 99.
    std::vector<std::int32_t> hundred, repeats(kRepeats, 0);
    for (int i = 0; i < kSheets; ++i) hundred.push_back(i);
    // The export writes its log to std::cout, so the stream is pointed at a string for the timed
    // runs. The saved buffer has to be put back before that string goes out of scope, or std::cout
    // would write into a destroyed object.
    std::streambuf* cout_buf = std::cout.rdbuf();
    std::ostringstream quiet;
    std::cout.rdbuf(quiet.rdbuf());
    std::vector<double> hundred_s, repeats_s;
    for (int run = 0; run < kRuns; ++run) {
        hundred_s.push_back(export_pages(env, source, dir / "hundred-out.pdf", hundred, {}));
        // Emptying the text after each export keeps one run's log from piling up on the next.
        quiet.str("");
        repeats_s.push_back(export_pages(env, source, dir / "repeats-out.pdf", repeats, {}));
        quiet.str("");
    }
    std::cout.rdbuf(cout_buf);
    std::printf("export of %d sheets: %.0f ms, %.1f MB; one sheet %d times: %.0f ms, %.1f MB\n", kSheets,
                brev::bench::fastest(hundred_s) * 1e3, fs::file_size(dir / "hundred-out.pdf") / 1e6, kRepeats,
                brev::bench::fastest(repeats_s) * 1e3, fs::file_size(dir / "repeats-out.pdf") / 1e6);
    // The long list has 100 times as many entries but may take at most ten times as long: with 50
    // ms for the hundred sheets, the repeats may take 500 ms.
    return brev::bench::report("one sheet 10,000 times against 100 sheets once, fastest runs",
                               brev::bench::fastest(repeats_s) / brev::bench::fastest(hundred_s), 10.0);
}

// Values a project file can carry that once sized the stamper's work: each
// export of one page must end within 2 s. Answers whether every one did.
bool extreme_values(brev::CommandEnv& env, const fs::path& source, const fs::path& output) {
    const Json line = {{point(900, 900), point(1800, 900)}};
    const Json rows = {
        {{"name", std::string(1000000, 'N')}, {"color", "#ff0000"}, {"quantity", std::string(100000, '9')}}};
    const struct {
        const char* name;
        Json markup;
    } cases[] = {
        {"line thickness 1e12", {{"type", "linear"}, {"paths", line}, {"properties", {{"thickness", 1e12}}}}},
        {"line thickness 1e13", {{"type", "linear"}, {"paths", line}, {"properties", {{"thickness", 1e13}}}}},
        {"symbol size 1e13",
         {{"type", "count"}, {"paths", {{point(900, 900)}}}, {"properties", {{"symbolSize", 1e13}}}}},
        {"note of 1,000,000 characters",
         {{"type", "note"}, {"paths", line}, {"properties", {{"text", std::string(1000000, 'W')}}}}},
        {"legend row of 1,000,000 and 100,000 characters",
         {{"type", "legend"},
          {"paths", {{point(90, 90), point(180, 90), point(180, 180)}}},
          {"properties", {{"items", rows}}}}},
    };
    // Collects the outcome over all cases, so one miss does not stop the rest from being measured.
    bool all_met = true;
    for (const auto& c : cases) {
        Json m = c.markup;
        m["id"] = "extreme";
        brev::commands::ExportMarkupPages markups;
        // Attached to page 0, the only page exported here, by its bare number; main uses keys of
        // the form "doc:0".
        markups.emplace_back("0", std::vector<brev::ExportMarkup>{*brev::ArgReader<brev::ExportMarkup>::read(m)});
        brev::CommandResult r = brev::Json();
        std::streambuf* cout_buf = std::cout.rdbuf();
        std::ostringstream quiet;
        std::cout.rdbuf(quiet.rdbuf());
        const double s = brev::bench::seconds_of([&] {
            r = brev::commands::export_pdf(env, source.string(), output.string(), {0}, markups, std::nullopt, true);
        });
        // Restored before the failure branch as well as before the report, because the string
        // buffer dies at the end of each round, also on continue.
        std::cout.rdbuf(cout_buf);
        // Unlike export_pages, a failure here counts as a miss and the remaining cases still run.
        if (!r) {
            std::fprintf(stderr, "export with %s failed: %s\n", c.name, r.error().c_str());
            all_met = false;
            continue;
        }
        // The report stands left of the &&, so its line is printed even after an earlier case has
        // missed.
        all_met = brev::bench::report(std::string("export with a ") + c.name, s, 2.0, " s") && all_met;
    }
    return all_met;
}

// Formats run times given in seconds as milliseconds, so 1.234 prints as 1234 ms. The list must
// hold at least one run, since the search starts from its first element.
std::string spread_ms(const std::vector<double>& runs) {
    double low = runs.front(), high = runs.front();
    for (double t : runs) low = std::min(low, t), high = std::max(high, t);
    char text[96];
    std::snprintf(text, sizeof text, "fastest %.0f ms, median %.0f ms, slowest %.0f ms", low * 1e3,
                  brev::bench::median(runs) * 1e3, high * 1e3);
    return text;
}

// Bytes of every stamp image, from the export's own "Output PNG size" lines.
std::uintmax_t stamp_bytes(const std::string& log) {
    // Must match the export's log text exactly: with other wording nothing is found and the total
    // is 0. The number is read up to the first character that is not a digit, so lines with 1200
    // and 800 add up to 2000.
    static const std::string tag = "DEBUG Stamp: Output PNG size=";
    std::uintmax_t total = 0;
    for (std::size_t at = log.find(tag); at != std::string::npos; at = log.find(tag, at + 1))
        total += std::stoull(log.substr(at + tag.size()));
    return total;
}

// A rectangle in interface pixels, three to the point, held as two opposite corners; its width is
// x1 - x0.
struct Region {
    double x0, y0, x1, y1;
};

// The region each page's stamp covers, from the export's "Expanded Rect" lines.
std::vector<Region> stamp_regions(const std::string& log) {
    // The tag runs up to and including "x0=", so the scan below starts right at the first number.
    static const std::string tag = "Expanded Rect (3x Pixels): x0=";
    std::vector<Region> out;
    for (std::size_t at = log.find(tag); at != std::string::npos; at = log.find(tag, at + 1)) {
        // Zeroed first, so a coordinate that the scan does not reach stays 0. Regions are kept in
        // log order, which the callers take as page order.
        Region r{};
        std::sscanf(log.c_str() + at + tag.size(), "%lf, y0=%lf, x1=%lf, y1=%lf", &r.x0, &r.y0, &r.x1, &r.y1);
        out.push_back(r);
    }
    return out;
}

// Rounds up so that a partly covered last pixel is kept, and caps at the largest 16-bit value
// before the cast: 7712.3 gives 7713 and 70000 gives 65535.
std::uint16_t side(double extent) { return static_cast<std::uint16_t>(std::min(std::ceil(extent), 65535.0)); }

// The pointers refer to the caller's elements, so the list must outlive them and must not grow
// meanwhile. The calls here use them within one expression on lists that stay unchanged.
std::vector<const brev::ExportMarkup*> refs_of(const std::vector<brev::ExportMarkup>& list) {
    std::vector<const brev::ExportMarkup*> refs;
    for (const auto& m : list) refs.push_back(&m);
    return refs;
}

// One page's stamp as the former path made it: the whole region, one image.
brev::MarkupStamp whole_stamp(brev::MarkupStamper& stamper, const Region& r,
                              const std::vector<const brev::ExportMarkup*>& refs) {
    // Takes the image size from the rounded-up region and its origin from the unrounded corner.
    // inked_stamp passes the same values, so the two paths differ only in how they render.
    auto stamp = stamper.render(side(r.x1 - r.x0), side(r.y1 - r.y0), r.x0, r.y0, refs);
    if (!stamp) {
        std::fprintf(stderr, "whole stamp failed: %s\n", stamp.error().c_str());
        std::exit(2);
    }
    return std::move(*stamp);
}

// Counterpart of whole_stamp for the same region and markups, returning a list of tiles, each with
// its own image. A failure ends the program here too.
std::vector<brev::MarkupStampTile> inked_stamp(brev::MarkupStamper& stamper, const Region& r,
                                               const std::vector<const brev::ExportMarkup*>& refs) {
    auto tiles = stamper.render_inked(side(r.x1 - r.x0), side(r.y1 - r.y0), r.x0, r.y0, refs);
    if (!tiles) {
        std::fprintf(stderr, "inked stamp failed: %s\n", tiles.error().c_str());
        std::exit(2);
    }
    return std::move(*tiles);
}

// Draws one image on an open overlay. The position and size arrive in interface pixels and are
// divided by 3 to give points, so x = 900 lands at 300.
void stamp_into(const brev::PdfOverlay& ov, const brev::MarkupStamp& s, double x, double y, double w, double h) {
    if (mupdf_overlay_stamp(ov.ctx, ov.overlay, s.width, s.height, s.rgb.data(), s.rgb.size(), s.alpha.data(),
                            s.alpha.size(), static_cast<float>(x / 3), static_cast<float>(y / 3),
                            static_cast<float>(w / 3), static_cast<float>(h / 3)) != 0) {
        std::fprintf(stderr, "stamping failed\n");
        std::exit(2);
    }
}

// The markup-free export with the former whole-region stamp on every page.
void write_whole_stamped(const fs::path& plain, const fs::path& out, const std::vector<Region>& regions,
                         const brev::commands::ExportMarkupPages& markups) {
    // Works on the plain export, which must already be written; regions and markups are read by
    // the same page index.
    auto doc = brev::MuPdfDoc::open(plain.string());
    if (!doc) std::exit(2);
    brev::MarkupStamper stamper;
    for (std::size_t page = 0; page < regions.size(); ++page) {
        auto ov = (*doc)->begin_overlay(static_cast<std::int32_t>(page));
        if (!ov) std::exit(2);
        const Region& r = regions[page];
        // The temporary stamp lives until the call returns, so its pixels stay valid while drawn.
        // The placement uses the exact extent although the image was rounded up: a region 100.4
        // wide gives 101 pixels fitted into 100.4.
        stamp_into(*ov, whole_stamp(stamper, r, refs_of(markups[page].second)), r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
        // Each overlay is closed before the next page's is opened, and all are closed before the
        // document is saved.
        if (mupdf_end_overlay(ov->ctx, ov->overlay) != 0) std::exit(2);
    }
    if (!(*doc)->save_pdf(out.string())) std::exit(2);
}

// Straight P6 pixels of one page drawn by mutool at 72 dpi.
std::vector<unsigned char> mutool_pixels(const fs::path& pdf, int page, const fs::path& ppm) {
    // mutool counts pages from 1, the callers from 0. Its error output is hidden, so a first
    // drawing that fails shows up as a file that cannot be opened.
    brev::bench::seconds_of_command("mutool draw -q -r 72 -o '" + ppm.string() + "' '" + pdf.string() + "' " +
                                    std::to_string(page + 1) + " 2>/dev/null");
    std::FILE* f = std::fopen(ppm.c_str(), "rb");
    if (!f) std::exit(2);
    int w = 0, h = 0, max = 0;
    if (std::fscanf(f, "P6 %d %d %d", &w, &h, &max) != 3) std::exit(2);
    // One whitespace byte separates the header from the pixel data. Left unread, it would shift
    // all channel values by one.
    std::fgetc(f);
    // Three bytes a pixel: a sheet of 2592 x 1728 at 72 dpi takes 13,436,928 bytes.
    std::vector<unsigned char> px(static_cast<std::size_t>(w) * h * 3);
    const std::size_t read = std::fread(px.data(), 1, px.size(), f);
    std::fclose(f);
    // Cut to the bytes actually read, so a truncated picture appears as a size difference to the
    // caller.
    px.resize(read);
    return px;
}

}  // namespace

// Exports first, since later stages need the plain PDF and the regions found in the log; then
// times the stamps, compares the pictures and reports. Status 0 means all targets were met, 1 that
// one was missed and 2 that a step failed.
int main() {
    brev::configure_heap();  // as the application runs
    // The process number keeps runs at the same time out of each other's files.
    const fs::path dir = fs::temp_directory_path() / ("brev-export-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path source = dir / "drawing.pdf";
    write_drawing(source);

    brev::AppState state;
    QuietApp app;
    brev::Runtime runtime;
    brev::CommandEnv env{state, app, runtime};

    brev::commands::ExportMarkupPages marked;
    // List order is page order. The stamp timings and write_whole_stamped index the list by page
    // and do not look at the key.
    for (int i = 0; i < kPages; ++i) marked.emplace_back("doc:" + std::to_string(i), page_markups(i));

    // The export logs every page: keep its lines out of the figures. The runs
    // alternate so that both see the same load on the machine.
    std::streambuf* cout_buf = std::cout.rdbuf();
    std::ostringstream log;
    std::cout.rdbuf(log.rdbuf());
    std::vector<double> plain, stamped;
    for (int run = 0; run < kPlainRuns; ++run) {
        plain.push_back(export_once(env, source, dir / "plain.pdf", {}));
        // Only the first three of the five rounds add a marked export.
        if (run < kMarkedRuns) {
            // Clearing here leaves only the third marked run and the two plain runs after it in
            // the log. Without it the stamp bytes would count three times and 60 regions would be
            // read instead of 20.
            log.str("");
            stamped.push_back(export_once(env, source, dir / "marked.pdf", marked));
        }
    }
    const std::uintmax_t stamps = stamp_bytes(log.str());
    const std::vector<Region> regions = stamp_regions(log.str());
    std::cout.rdbuf(cout_buf);
    // The loops below index regions by page without a check, so a missing region has to stop the
    // program here.
    if (regions.size() != static_cast<std::size_t>(kPages)) {
        std::fprintf(stderr, "expected %d stamp regions, read %zu\n", kPages, regions.size());
        return 2;
    }

    // Both stamp paths over the same regions, runs alternating.
    std::cout.rdbuf(log.rdbuf());
    brev::MarkupStamper stamper;
    std::vector<double> whole_runs, inked_runs;
    double covered = 0, stamped_px = 0;
    for (int run = 0; run < kMarkedRuns; ++run) {
        whole_runs.push_back(brev::bench::seconds_of([&] {
            for (int page = 0; page < kPages; ++page) whole_stamp(stamper, regions[page], refs_of(marked[page].second));
        }));
        // Reset for each run, so the sum covers the 20 pages once and not three times.
        stamped_px = 0;
        inked_runs.push_back(brev::bench::seconds_of([&] {
            for (int page = 0; page < kPages; ++page)
                for (const auto& t : inked_stamp(stamper, regions[page], refs_of(marked[page].second)))
                    stamped_px += static_cast<double>(t.stamp.width) * t.stamp.height;
        }));
    }
    // Uses the same rounding as the rendered images, so it equals the pixel count of the
    // whole-region stamps.
    for (const Region& r : regions) covered += static_cast<double>(side(r.x1 - r.x0)) * side(r.y1 - r.y0);

    // One corner of the sheet: its markups alone against a page spread full.
    std::vector<brev::ExportMarkup> corner;
    // Keeps markups of page 0 whose points all lie within a quarter of the width and of the
    // height: x below 1944 and y below 1296 interface pixels.
    for (const auto& m : marked[0].second) {
        bool inside = true;
        for (const auto& path : m.paths)
            for (const auto& p : path) inside = inside && p.x < kPageW * 3 / 4 && p.y < kPageH * 3 / 4;
        if (inside) corner.push_back(m);
    }
    // Reaches 40 pixels beyond the limits used for the selection, giving 1984 x 1336 pixels.
    const Region corner_region{0, 0, kPageW * 3 / 4 + 40, kPageH * 3 / 4 + 40};
    const auto best = [](auto&& work) { return brev::bench::best_seconds(kMarkedRuns, work); };
    // Uses the full region of page 0, as the spread measurement does, so these two differ only in
    // their markups. The third measurement renders the corner's own small region as one image.
    const double corner_s = best([&] { inked_stamp(stamper, regions[0], refs_of(corner)); });
    const double spread_s = best([&] { inked_stamp(stamper, regions[0], refs_of(marked[0].second)); });
    const double corner_whole_s = best([&] { whole_stamp(stamper, corner_region, refs_of(corner)); });
    std::cout.rdbuf(cout_buf);

    // What the former path gives, for the eye and the file size: the notes
    // without their texts, which the former path would not have stamped.
    brev::commands::ExportMarkupPages untexted = marked;
    // Changes a copy; the marked list keeps its texts. Both PDFs below are made from the copy, so
    // note text cannot cause a pixel difference.
    for (auto& [key, list] : untexted)
        for (auto& m : list)
            if (m.type == "note") m.properties.erase("text");
    const fs::path whole_pdf = dir / "whole.pdf", tiled_pdf = dir / "tiled.pdf";
    std::cout.rdbuf(log.rdbuf());
    export_once(env, source, tiled_pdf, untexted);
    write_whole_stamped(dir / "plain.pdf", whole_pdf, regions, untexted);
    std::cout.rdbuf(cout_buf);
    int worst = 0;
    for (int page : {0, kPages - 1}) {
        const auto before = mutool_pixels(whole_pdf, page, dir / "whole.ppm");
        const auto after = mutool_pixels(tiled_pdf, page, dir / "tiled.ppm");
        // The comparison runs index by index and needs equal lengths. Two empty pictures would
        // otherwise pass with a difference of 0.
        if (before.size() != after.size() || before.empty()) {
            std::fprintf(stderr, "mutool drew pages of different sizes\n");
            return 2;
        }
        // The bytes are widened to int before subtracting, so 10 against 12 gives -2 and then 2,
        // with no wrap-around.
        for (std::size_t i = 0; i < before.size(); ++i) worst = std::max(worst, std::abs(before[i] - after[i]));
    }

    const auto plain_size = fs::file_size(dir / "plain.pdf"), marked_size = fs::file_size(dir / "marked.pdf");
    std::printf("source %.1f MB; stamp images %.1f MB\n", fs::file_size(source) / 1e6, stamps / 1e6);
    std::printf("export without markups: %s; %.1f MB\n", spread_ms(plain).c_str(), plain_size / 1e6);
    std::printf("with %d markups a page:  %s; %.1f MB\n", kMarkupsPerPage, spread_ms(stamped).c_str(),
                marked_size / 1e6);
    const bool time_ok = brev::bench::report("export time with markups against copy and save only",
                                             brev::bench::fastest(stamped) / brev::bench::fastest(plain), 3.0);
    // With 10 MB plain and 5 MB of stamp images, the marked file may reach 22.5 MB.
    const bool size_ok =
        brev::bench::report("output size against markup-free export plus stamps",
                            static_cast<double>(marked_size) / static_cast<double>(plain_size + stamps), 1.5);

    // These feed an estimate of the whole-region export, which is not itself timed: the inked
    // stage is taken out of the marked export and the whole-region stage put in. With 1.0 s now,
    // 0.2 s inked and 3.0 s whole, the ratio is 1.0 / 3.8 = 0.26, within the limit of 0.3.
    const double whole_s = brev::bench::fastest(whole_runs), inked_s = brev::bench::fastest(inked_runs);
    const double now_s = brev::bench::fastest(stamped);
    std::printf("stamps of %d pages: whole regions %.0f ms, inked tiles %.0f ms\n", kPages, whole_s * 1e3,
                inked_s * 1e3);
    // Both sums run over all pages, so they are divided by the page count and then shown in
    // millions.
    std::printf("pixels per page: covered %.1f M, stamped %.1f M\n", covered / kPages / 1e6, stamped_px / kPages / 1e6);
    std::printf("one corner (%zu markups): %.0f ms inked, %.0f ms as its own whole region; spread page %.0f ms\n",
                corner.size(), corner_s * 1e3, corner_whole_s * 1e3, spread_s * 1e3);
    // The former export is this export with its stamp stage done the former way.
    const bool ratio_ok = brev::bench::report("marked export against the same with whole-region stamps",
                                              now_s / (now_s - inked_s + whole_s), 0.3);
    const auto whole_size = fs::file_size(whole_pdf), tiled_size = fs::file_size(tiled_pdf);
    std::printf("without note texts: whole-region stamps %.2f MB, inked tiles %.2f MB\n", whole_size / 1e6,
                tiled_size / 1e6);
    const bool same_look =
        brev::bench::report("largest channel difference drawn by mutool, first and last page", worst, 2, "/255");
    const bool smaller = brev::bench::report("output size against whole-region stamps",
                                             static_cast<double>(tiled_size) / static_cast<double>(whole_size), 1.0);
    // Each outcome goes into its own variable and they are joined only in the return, so a miss
    // does not keep later measurements from running and printing.
    const bool bounded = extreme_values(env, source, dir / "extreme.pdf");
    const bool repeats_ok = repeated_pages(env, dir);
    // Has to come after the last size reading and after repeated_pages, which writes its files in
    // this directory too.
    fs::remove_all(dir);
    return time_ok && size_ok && ratio_ok && same_look && smaller && bounded && repeats_ok ? 0 : 1;
}
