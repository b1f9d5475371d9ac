// Markup store: bulk loading against one-at-a-time inserts, and query cost
// against page size. Prints each figure beside its reference; exits non-zero
// when a ratio is missed.
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "markup_state/markup_store.hpp"

namespace {

using brev::MarkupStore;
using brev::bench::best_of;
using brev::bench::Bound;
using brev::bench::report;
using brev::bench::seconds_of;
using brev::markup::MarkupData;

// Times a markup store on generated records, in two comparisons whose results are ratios taken
// within one run. The first fills empty stores with the same records by two routes. The second
// keeps the number of answers per query about constant while the page grows a hundredfold, so that
// added cost comes from page size alone. Fixed seeds repeat the same records and query corners on
// every run.
constexpr double kPageSize = 10000.0;

// A small closed polygon per markup, spread evenly over the page.
std::vector<MarkupData> page_records(const std::string& page, std::size_t n, std::uint32_t seed) {
    // The page name in each id keeps ids distinct across pages; the seed alone decides the
    // positions.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> pos(0.0, kPageSize);
    std::vector<MarkupData> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double x = pos(rng), y = pos(rng);
        MarkupData m;
        m.id = page + "-" + std::to_string(i);
        m.type = i % 5 == 0 ? "count" : "area";
        m.paths = {{{x, y}, {x + 12, y}, {x + 12, y + 9}, {x, y + 9}}};
        m.properties = {{"color", "#ff0000"}, {"thickness", 2}, {"symbolSize", 6}};
        m.page_id = page;
        out.push_back(std::move(m));
    }
    return out;
}

bool bulk_against_inserts() {
    constexpr std::size_t kPages = 50, kTotal = 100000;
    std::vector<std::vector<MarkupData>> pages;
    for (std::size_t p = 0; p < kPages; ++p)
        pages.push_back(page_records("doc:" + std::to_string(p), kTotal / kPages, static_cast<std::uint32_t>(p)));

    const double bulk = best_of(3, [&] {
        // Loading moves the records out, so each run needs its own copy and an empty store. Both
        // are made outside the inner timer, which leaves out copying and the store's destruction.
        auto copy = pages;
        MarkupStore store;
        return seconds_of([&] {
            for (std::size_t p = 0; p < kPages; ++p)
                store.load_page_markups("doc:" + std::to_string(p), std::move(copy[p]));
        });
    });
    const double inserts = best_of(3, [&] {
        auto copy = pages;
        MarkupStore store;
        return seconds_of([&] {
            for (auto& page : copy)
                for (auto& m : page) store.upsert_markup(std::move(m));
        });
    });
    std::printf("bulk load of %zu markups over %zu pages: %.1f ms; one at a time: %.1f ms\n", kTotal, kPages,
                bulk * 1e3, inserts * 1e3);
    // Inserts are the numerator, so 90 ms against 30 ms gives 3.0x.
    return report("bulk load speed-up over one-at-a-time inserts", inserts / bulk, 3.0, "x", Bound::AtLeast);
}

// Time for many viewport queries that each hold about 100 markups.
double viewport_query_time(std::size_t page_markups) {
    MarkupStore store;
    store.load_page_markups("p", page_records("p", page_markups, 7));
    // A square holding about 100 markups on average.
    const double side = kPageSize * std::sqrt(100.0 / static_cast<double>(page_markups));
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> pos(0.0, kPageSize - side);
    std::vector<std::pair<double, double>> corners(2000);
    for (auto& c : corners) c = {pos(rng), pos(rng)};
    std::size_t answers = 0;
    const double t = best_of(5, [&] {
        // Reset per run, so the average printed below covers one pass over the 2000 corners; its
        // integer division drops the fraction.
        answers = 0;
        return seconds_of([&] {
            for (const auto& [x, y] : corners)
                answers += store.query_visible_markups("p", x, y, x + side, y + side).size();
        });
    });
    std::printf("page of %zu markups: %zu answers per query on average, %.2f us per query\n", page_markups,
                answers / corners.size(), t / static_cast<double>(corners.size()) * 1e6);
    return t;
}

bool query_cost_follows_answers() {
    const double small = viewport_query_time(1000);
    const double large = viewport_query_time(100000);
    // A scan of the whole page would push this ratio towards 100.
    return report("query time, page of 100,000 against page of 1,000", large / small, 2.0);
}

}  // namespace

int main() {
    brev::configure_heap();  // as the application runs
    // Both results are stored before they are combined, so a miss in the first still lets the
    // second run and print.
    const bool bulk_ok = bulk_against_inserts();
    const bool query_ok = query_cost_follows_answers();
    return bulk_ok && query_ok ? 0 : 1;
}
