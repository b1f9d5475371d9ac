// Estimate reports: a 40-item report in 5 groups against Cairo writing a PDF
// page with as many glyphs (in the report's own fonts) and rules and no
// layout at all; the per-item cost of 500 items against 50; resident memory
// over 100 reports in a row; a 40,000-letter word in one field against an
// ordinary report, and 400,000 letters against 40,000; 20,000 characters of
// notes with a 5,000-character item description against an ordinary report,
// and a 2,000-line report against the 40-item one.
// Prints each figure beside its reference; exits non-zero when one is missed.
#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>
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
#include "estimate_engine/layout.hpp"
#include "estimate_engine/report_template.hpp"

namespace {

using brev::Json;
using namespace brev::estimate;
using brev::bench::best_of;
using brev::bench::best_seconds;
using brev::bench::seconds_of;

// Builds the same report for the same arguments, so runs and sizes can be compared. `groups` must
// be at least 1 because it is the divisor that deals items out in turn: with 5 groups, items 0, 5
// and 10 land in "Group 1" and item 4 in "Group 5".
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
        // Quantities rise by one per line so that line totals differ: the first is 120.5 * 1.85 =
        // 222.925, the second 121.5 * 1.85 = 224.775.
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

// Callers always get a finished PDF: a failed report ends the process with status 2, apart from
// the 1 that main returns for a missed figure.
std::string compile(const EstimateData& d) {
    auto pdf = compile_estimate_blocking(d, std::nullopt);
    if (!pdf) {
        std::fprintf(stderr, "report failed: %s\n", pdf.error().display().c_str());
        std::exit(2);
    }
    // `*pdf` is not itself a local variable, so without the move the whole document would be
    // copied inside the timed work.
    return std::move(*pdf);
}

// The fastest of several runs, like the reference: on a busy machine the
// minimum is the figure least disturbed by other work.
double report_seconds(const EstimateData& d, int runs) {
    // The returned PDF is dropped within the timed call, so freeing it counts as well.
    return best_seconds(runs, [&] { compile(d); });
}

// The 40-item report with one field swapped for a single run of letters that has no space to break
// at. Everything else matches the ordinary report, so the ratio of their times shows what that
// field costs.
EstimateData with_long_zip(std::size_t letters) {
    EstimateData d = estimate(40, 5);
    d.job.client_zip = std::string(letters, 'x');
    return d;
}

// Words of ordinary length, `chars` characters in lines of about 60.
std::string prose(std::size_t chars) {
    static const std::string words = "The work is billed in stages as each stage is done and checked. ";
    std::string text;
    while (text.size() < chars) {
        text += words;
        // The sentence is 64 characters, so the remainder is below 64 only when this append has
        // reached or passed a multiple of 600. The first newline follows the tenth sentence (640 %
        // 600 = 40), and later ones come about every 600 characters.
        if (text.size() % 600 < words.size()) text += "\n";
    }
    // The loop overshoots by part of a sentence; cutting back gives exactly `chars` characters,
    // possibly ending inside a word.
    text.resize(chars);
    return text;
}

EstimateData with_long_texts() {
    EstimateData d = estimate(40, 5);
    d.job.notes = prose(20'000);
    d.items[0].description = prose(5'000);
    return d;
}

// What a laid-out report holds, taken from it so that Baseline can draw the same amount. `glyphs`
// pairs each font's description with the number of glyphs set in it.
struct Counts {
    layout::GlyphCounts glyphs;
    long rules = 0;
    std::size_t pages = 0;
    long total_glyphs() const {
        long n = 0;
        for (const auto& [font, count] : glyphs) n += count;
        return n;
    }
};

// Lays the report out without writing a PDF. The counts are read only after `paginate` has
// succeeded, and a failed build is caught before `doc` is used.
Counts counts_of(const EstimateData& d, layout::LayoutContext& ctx) {
    auto doc = build_estimate_report(estimate_inputs(d, std::nullopt), {});
    if (!doc || !doc->paginate(ctx)) {
        std::fprintf(stderr, "layout failed\n");
        std::exit(2);
    }
    return {doc->glyph_counts(), doc->rule_count(), doc->page_count()};
}

// Takes the PDF's bytes and keeps none, so the reference pays for producing them but not for
// storing them.
cairo_status_t discard(void*, const unsigned char*, unsigned int) { return CAIRO_STATUS_SUCCESS; }

// The reference: one page of positioned glyphs and rules, nothing laid out.
// The glyphs are the report's own count in each of the report's fonts (the
// same faces and sizes), mapped from text before the clock starts.
struct Baseline {
    struct Run {
        // Borrowed from the PangoFont it came from, which `fonts` keeps alive; it is not released
        // here.
        cairo_scaled_font_t* font;
        std::vector<cairo_glyph_t> glyphs;
    };
    std::vector<Run> runs;
    // Owns one reference to each font, released in the destructor.
    std::vector<PangoFont*> fonts;
    long rules = 0;

    Baseline(const Counts& counts, layout::LayoutContext& ctx) : rules(counts.rules) {
        const std::string text = "Gypsum board, 1/2 in, hung and taped $1,234.50 SF 120.5 ";
        double y = 40;
        for (const auto& [name, count] : counts.glyphs) {
            PangoFontDescription* d = pango_font_description_from_string(name.c_str());
            PangoFont* font = pango_context_load_font(ctx.pango(), d);
            pango_font_description_free(d);
            if (!font) {
                std::fprintf(stderr, "no font for %s\n", name.c_str());
                std::exit(2);
            }
            fonts.push_back(font);
            cairo_scaled_font_t* scaled = pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(font));
            long wanted = count;
            // Repeats the sample text until the font has its full count, trimming the last batch:
            // if the text maps to 56 glyphs and 130 are wanted, the batches are 56, 56 and 18.
            while (wanted > 0) {
                cairo_glyph_t* glyphs = nullptr;
                int n = 0;
                // A null `glyphs` makes cairo allocate the array, which must go back through
                // cairo_glyph_free once the vector has its own copy.
                cairo_scaled_font_text_to_glyphs(scaled, 40, y, text.data(), static_cast<int>(text.size()), &glyphs, &n,
                                                 nullptr, nullptr, nullptr);
                n = static_cast<int>(std::min<long>(n, wanted));
                runs.push_back({scaled, std::vector<cairo_glyph_t>(glyphs, glyphs + n)});
                cairo_glyph_free(glyphs);
                wanted -= n;
                // Rows step down by 6 from 40 to 766 and then start again at the top, so every
                // glyph row stays on the 792-point page however many there are.
                y = y > 760 ? 40 : y + 6;
            }
        }
    }
    // A copy would release the same font references a second time.
    Baseline(const Baseline&) = delete;
    Baseline& operator=(const Baseline&) = delete;
    ~Baseline() {
        for (PangoFont* f : fonts) g_object_unref(f);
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
            // Rules fall on 100 rows from 40 to 733; rule 100 returns to the first row, so any
            // number fits on the page.
            const double y = 40 + (i % 100) * 7;
            cairo_move_to(cr, 40, y);
            cairo_line_to(cr, 572, y);
            cairo_stroke(cr);
        }
        cairo_show_page(cr);
        cairo_destroy(cr);
        // Cairo completes the PDF, fonts included, when the surface is finished, so this belongs
        // inside the timed work.
        cairo_surface_destroy(surface);
    }
};

// The second field of statm counts pages, so a 4096-byte page adds 4 kB. If the file cannot be
// read the answer is 0.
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

    auto ctx = layout::LayoutContext::create();
    if (!ctx) {
        std::fprintf(stderr, "layout context failed: %s\n", ctx.error().c_str());
        return 2;
    }
    const Counts c = counts_of(forty, *ctx);
    const Baseline baseline(c, *ctx);
    // An untimed write first, so that work done on the fonts' first use stays out of the figure,
    // as for the report above.
    baseline.write_page();
    const double base = best_of(kRuns, [&] { return baseline.seconds(); });
    const double forty_s = report_seconds(forty, kRuns);

    const EstimateData fifty = estimate(50, 5), five_hundred = estimate(500, 5);
    const double fifty_s = report_seconds(fifty, kRuns);
    const double five_hundred_s = report_seconds(five_hundred, 5);
    const Counts c50 = counts_of(fifty, *ctx), c500 = counts_of(five_hundred, *ctx);

    const double long_texts_s = report_seconds(with_long_texts(), 5);
    const double two_thousand_s = report_seconds(estimate(2000, 20), 3);
    const double word_40k_s = report_seconds(with_long_zip(40'000), 3);
    const double word_400k_s = report_seconds(with_long_zip(400'000), 3);

    // Measured after the far larger reports, so memory they made the process keep is already in
    // `before` and the difference is what 100 ordinary reports add.
    const long before = resident_kb();
    for (int i = 0; i < 100; ++i) compile(forty);
    const long after = resident_kb();

    std::printf("40 items: %zu pages, %ld glyphs in %zu fonts, %ld rules; report %.2f ms, Cairo alone %.2f ms\n",
                c.pages, c.total_glyphs(), c.glyphs.size(), c.rules, forty_s * 1e3, base * 1e3);
    std::printf("50 items %.2f ms (%zu pages), 500 items %.2f ms (%zu pages); resident %ld kB -> %ld kB\n",
                fifty_s * 1e3, c50.pages, five_hundred_s * 1e3, c500.pages, before, after);
    std::printf("one field of 40,000 letters %.2f ms, of 400,000 letters %.2f ms\n", word_40k_s * 1e3,
                word_400k_s * 1e3);
    std::printf("20,000 characters of notes and a 5,000-character description %.2f ms; 2,000 lines %.2f ms\n",
                long_texts_s * 1e3, two_thousand_s * 1e3);
    using brev::bench::report;
    bool ok = report("40-item report against Cairo writing the same glyphs and rules", forty_s / base, 3.0);
    // Times are divided by item count first: 20 ms for 500 items against 2.5 ms for 50 is 0.04
    // over 0.05, or 0.8. `&=` does not short-circuit, so later figures are still printed after a
    // miss.
    ok &= report("per-item cost of 500 items against 50 items", (five_hundred_s / 500) / (fifty_s / 50), 1.5);
    ok &= report("40,000-letter word against an ordinary report", word_40k_s / forty_s, 10.0);
    // Ten times the letters may take at most ten times as long, which admits linear growth but not
    // quadratic.
    ok &= report("400,000-letter word against 40,000 letters", word_400k_s / word_40k_s, 10.0);
    ok &= report("long notes and description against an ordinary report", long_texts_s / forty_s, 3.0);
    ok &= report("2,000-line report against the 40-item report", two_thousand_s / forty_s, 10.0);
    // Kilobytes become megabytes here: growth of 2048 kB reads as 2.0, and a process that shrank
    // gives a negative figure, which meets the limit.
    ok &= report("resident memory growth over 100 reports", (after - before) / 1024.0, 4.0, " MB");
    return ok ? 0 : 1;
}
