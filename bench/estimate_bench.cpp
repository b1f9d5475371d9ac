// Estimate reports: a 40-item report in 5 groups against Cairo writing a PDF
// page with as many glyphs and rules and no layout at all; the per-item cost
// of 500 items against 50; resident memory over 100 reports in a row.
// Prints each figure beside its reference; exits non-zero when one is missed.
#include <cairo-pdf.h>
#include <cairo.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "estimate_engine/estimate_engine.hpp"
#include "estimate_engine/estimate_inputs.hpp"
#include "estimate_engine/estimate_report.hpp"
#include "estimate_engine/report_template.hpp"

namespace {

using brev::Json;
using namespace brev::estimate;
using brev::bench::best_of;
using brev::bench::best_seconds;
using brev::bench::seconds_of;

EstimateData estimate(std::size_t items, std::size_t groups) {
    EstimateData d;
    d.company = {"Northwind Builders", "1 Main St", "Austin", "TX", "78701", "555-0100", 8.25, {}, {}, {}, {}, {}};
    d.job.estimate_number = "EST-1042";
    d.job.date = "2026-12-16";
    d.job.client_name = "Dana Reyes";
    d.job.client_company = "Reyes Homes";
    d.job.client_address = "22 Oak Ave";
    d.job.client_city = "Round Rock";
    d.job.client_state = "TX";
    d.job.client_zip = "78664";
    d.job.description = "Kitchen and bath remodel";
    d.job.notes = "Prices hold for thirty days. Work starts two weeks after the signed estimate.";
    for (std::size_t i = 0; i < items; ++i) {
        EstimateItem item;
        item.description = "Gypsum board, 1/2 in, hung and taped, line " + std::to_string(i + 1);
        item.quantity = 120.5 + i;
        item.price = 1.85;
        item.total = item.quantity * item.price;
        item.group = "Group " + std::to_string(i % groups + 1);
        item.unit = "SF";
        d.items.push_back(item);
        d.totals.items_subtotal += item.total;
    }
    d.totals.tax = d.totals.items_subtotal * 0.0825;
    d.totals.grand_total = d.totals.items_subtotal + d.totals.tax;
    return d;
}

std::string compile(const EstimateData& d) {
    auto pdf = compile_estimate_blocking(d, std::nullopt);
    if (!pdf) {
        std::fprintf(stderr, "report failed: %s\n", pdf.error().display().c_str());
        std::exit(2);
    }
    return std::move(*pdf);
}

// The fastest of several runs, like the reference: on a busy machine the
// minimum is the figure least disturbed by other work.
double report_seconds(const EstimateData& d, int runs) {
    return best_seconds(runs, [&] { compile(d); });
}

struct Counts {
    long glyphs = 0, rules = 0;
    std::size_t pages = 0;
};

Counts counts_of(const EstimateData& d) {
    auto ctx = layout::LayoutContext::create();
    auto doc = build_estimate_report(estimate_inputs(d, std::nullopt), {});
    if (!ctx || !doc || !doc->paginate(*ctx)) {
        std::fprintf(stderr, "layout failed\n");
        std::exit(2);
    }
    return {doc->glyph_count(), doc->rule_count(), doc->page_count()};
}

cairo_status_t discard(void*, const unsigned char*, unsigned int) { return CAIRO_STATUS_SUCCESS; }

// The reference: one page of positioned glyphs and rules, nothing laid out.
// Glyphs are mapped from text before the clock starts and drawn in the
// report's faces in roughly the report's proportions.
struct Baseline {
    struct Run {
        cairo_scaled_font_t* font;
        std::vector<cairo_glyph_t> glyphs;
    };
    std::vector<Run> runs;
    long rules = 0;

    Baseline(long glyph_count, long rule_count) : rules(rule_count) {
        struct Face {
            const char* family;
            cairo_font_weight_t weight;
            double size;
            int share;  // percent of the glyphs
        };
        const Face faces[] = {{"Inter", CAIRO_FONT_WEIGHT_NORMAL, 8, 60},
                              {"Inter", CAIRO_FONT_WEIGHT_BOLD, 9, 30},
                              {"DejaVu Serif", CAIRO_FONT_WEIGHT_NORMAL, 18, 10}};
        const std::string text = "Gypsum board, 1/2 in, hung and taped $1,234.50 SF 120.5 ";
        double y = 40;
        for (const Face& f : faces) {
            cairo_font_face_t* face = cairo_toy_font_face_create(f.family, CAIRO_FONT_SLANT_NORMAL, f.weight);
            cairo_matrix_t size, identity;
            cairo_matrix_init_scale(&size, f.size, f.size);
            cairo_matrix_init_identity(&identity);
            cairo_font_options_t* options = cairo_font_options_create();
            cairo_scaled_font_t* font = cairo_scaled_font_create(face, &size, &identity, options);
            cairo_font_options_destroy(options);
            cairo_font_face_destroy(face);
            long wanted = glyph_count * f.share / 100;
            while (wanted > 0) {
                cairo_glyph_t* glyphs = nullptr;
                int n = 0;
                cairo_scaled_font_text_to_glyphs(font, 40, y, text.data(), static_cast<int>(text.size()), &glyphs, &n,
                                                 nullptr, nullptr, nullptr);
                n = static_cast<int>(std::min<long>(n, wanted));
                runs.push_back({font, std::vector<cairo_glyph_t>(glyphs, glyphs + n)});
                cairo_glyph_free(glyphs);
                wanted -= n;
                y = y > 760 ? 40 : y + 6;
            }
        }
    }

    double seconds() const {
        return seconds_of([this] { write_page(); });
    }

    void write_page() const {
        cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(discard, nullptr, 612, 792);
        cairo_t* cr = cairo_create(surface);
        cairo_set_source_rgb(cr, 1, 0.98, 0.94);
        cairo_paint(cr);
        cairo_set_source_rgb(cr, 0.13, 0.2, 0.18);
        for (const Run& r : runs) {
            cairo_set_scaled_font(cr, r.font);
            cairo_show_glyphs(cr, r.glyphs.data(), static_cast<int>(r.glyphs.size()));
        }
        cairo_set_line_width(cr, 0.45);
        for (long i = 0; i < rules; ++i) {
            const double y = 40 + (i % 100) * 7;
            cairo_move_to(cr, 40, y);
            cairo_line_to(cr, 572, y);
            cairo_stroke(cr);
        }
        cairo_show_page(cr);
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
};

long resident_kb() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace

int main() {
    brev::configure_heap();  // as the application runs
    constexpr int kRuns = 30;
    const EstimateData forty = estimate(40, 5);
    compile(forty);  // the first report builds the fonts and the engine

    const Counts c = counts_of(forty);
    const Baseline baseline(c.glyphs, c.rules);
    baseline.write_page();
    const double base = best_of(kRuns, [&] { return baseline.seconds(); });
    const double forty_s = report_seconds(forty, kRuns);

    const EstimateData fifty = estimate(50, 5), five_hundred = estimate(500, 5);
    const double fifty_s = report_seconds(fifty, kRuns);
    const double five_hundred_s = report_seconds(five_hundred, 5);
    const Counts c50 = counts_of(fifty), c500 = counts_of(five_hundred);

    const long before = resident_kb();
    for (int i = 0; i < 100; ++i) compile(forty);
    const long after = resident_kb();

    std::printf("40 items: %zu pages, %ld glyphs, %ld rules; report %.2f ms, Cairo alone %.2f ms\n", c.pages,
                c.glyphs, c.rules, forty_s * 1e3, base * 1e3);
    std::printf("50 items %.2f ms (%zu pages), 500 items %.2f ms (%zu pages); resident %ld kB -> %ld kB\n",
                fifty_s * 1e3, c50.pages, five_hundred_s * 1e3, c500.pages, before, after);
    using brev::bench::report;
    bool ok = report("40-item report against Cairo writing the same glyphs and rules", forty_s / base, 3.0);
    ok &= report("per-item cost of 500 items against 50 items", (five_hundred_s / 500) / (fifty_s / 50), 1.5);
    ok &= report("resident memory growth over 100 reports", (after - before) / 1024.0, 4.0, " MB");
    return ok ? 0 : 1;
}
