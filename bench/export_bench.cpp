// Marked-up export of 20 pages of a large drawing with 500 markups each,
// against the same export without markups (copy and save only): time and
// output size. Prints each figure beside its reference; exits non-zero when
// a ratio is missed.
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
#include "commands/export_commands.hpp"
#include "runtime/app_handle.hpp"
#include "runtime/task_pool.hpp"

namespace {

namespace fs = std::filesystem;
using brev::Json;
using brev::bench::QuietApp;

constexpr int kPages = 20;
constexpr int kMarkupsPerPage = 500;
constexpr double kPageW = 2592, kPageH = 1728;  // 36 x 24 inches
constexpr int kPlainRuns = 5, kMarkedRuns = 3;

// A plan sheet: a dense grid of walls, dimension lines and room labels.
void write_drawing(const fs::path& path) {
    cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), kPageW, kPageH);
    cairo_t* cr = cairo_create(surface);
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> x(0, kPageW), y(0, kPageH), d(-40, 40);
    for (int page = 0; page < kPages; ++page) {
        cairo_set_line_width(cr, 0.5);
        for (int i = 0; i < 15000; ++i) {
            const double x0 = x(rng), y0 = y(rng);
            cairo_move_to(cr, x0, y0);
            cairo_line_to(cr, x0 + d(rng), y0 + d(rng));
        }
        cairo_stroke(cr);
        cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr, 7);
        for (int i = 0; i < 400; ++i) {
            cairo_move_to(cr, x(rng), y(rng));
            cairo_show_text(cr, ("ROOM " + std::to_string(page * 1000 + i)).c_str());
        }
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

Json point(double px, double py) { return {{"x", px}, {"y", py}}; }

// 500 markups of the kinds a takeoff holds, spread over the page
// (interface pixels: points times 3).
std::vector<brev::ExportMarkup> page_markups(int page) {
    std::mt19937 rng(100 + page);
    std::uniform_real_distribution<double> x(30, kPageW * 3 - 600), y(30, kPageH * 3 - 600), s(60, 500);
    std::vector<brev::ExportMarkup> out;
    for (int i = 0; i < kMarkupsPerPage; ++i) {
        const double x0 = x(rng), y0 = y(rng), w = s(rng), h = s(rng);
        Json m = {{"id", std::to_string(i)}, {"properties", Json::object()}};
        switch (i % 5) {
            case 0:
            case 1:
                m["type"] = "area";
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
        out.push_back(*brev::ArgReader<brev::ExportMarkup>::read(m));
    }
    return out;
}

double export_once(brev::CommandEnv& env, const fs::path& source, const fs::path& output,
                   const brev::commands::ExportMarkupPages& markups) {
    std::vector<std::int32_t> pages;
    for (int i = 0; i < kPages; ++i) pages.push_back(i);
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
    static const std::string tag = "DEBUG Stamp: Output PNG size=";
    std::uintmax_t total = 0;
    for (std::size_t at = log.find(tag); at != std::string::npos; at = log.find(tag, at + 1))
        total += std::stoull(log.substr(at + tag.size()));
    return total;
}

}  // namespace

int main() {
    brev::configure_heap();  // as the application runs
    const fs::path dir = fs::temp_directory_path() / ("brev-export-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path source = dir / "drawing.pdf";
    write_drawing(source);

    brev::AppState state;
    QuietApp app;
    brev::Runtime runtime;
    brev::CommandEnv env{state, app, runtime};

    brev::commands::ExportMarkupPages marked;
    for (int i = 0; i < kPages; ++i) marked.emplace_back("doc:" + std::to_string(i), page_markups(i));

    // The export logs every page: keep its lines out of the figures. The runs
    // alternate so that both see the same load on the machine.
    std::streambuf* cout_buf = std::cout.rdbuf();
    std::ostringstream log;
    std::cout.rdbuf(log.rdbuf());
    std::vector<double> plain, stamped;
    for (int run = 0; run < kPlainRuns; ++run) {
        plain.push_back(export_once(env, source, dir / "plain.pdf", {}));
        if (run < kMarkedRuns) {
            log.str("");
            stamped.push_back(export_once(env, source, dir / "marked.pdf", marked));
        }
    }
    const std::uintmax_t stamps = stamp_bytes(log.str());
    std::cout.rdbuf(cout_buf);

    const auto plain_size = fs::file_size(dir / "plain.pdf"), marked_size = fs::file_size(dir / "marked.pdf");
    std::printf("source %.1f MB; stamp images %.1f MB\n", fs::file_size(source) / 1e6, stamps / 1e6);
    std::printf("export without markups: %s; %.1f MB\n", spread_ms(plain).c_str(), plain_size / 1e6);
    std::printf("with %d markups a page:  %s; %.1f MB\n", kMarkupsPerPage, spread_ms(stamped).c_str(),
                marked_size / 1e6);
    const bool time_ok = brev::bench::report("export time with markups against copy and save only",
                                             brev::bench::fastest(stamped) / brev::bench::fastest(plain), 3.0);
    const bool size_ok = brev::bench::report("output size against markup-free export plus stamps",
                                             static_cast<double>(marked_size) / static_cast<double>(plain_size + stamps),
                                             1.5);
    fs::remove_all(dir);
    return time_ok && size_ok ? 0 : 1;
}
