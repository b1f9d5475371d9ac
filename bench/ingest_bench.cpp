// Ingestion of a 200-page vector document against MuPDF's own text
// extraction of the same pages (`mutool draw -F txt`), a scanned 10-page
// document with the share of its time spent outside Tesseract and its second
// ingestion from the result cache, and search_index over a 2,000-page index
// against reading and parsing that index file. Exits non-zero when a target
// is missed.
//
// Pages are rendered and cleaned while Tesseract reads the page before, so
// the time inside Tesseract is the wall time during which recognition ran
// (ocr_tesseract_ns), and the share outside is the rest of the wall time.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "recognition/tesseract_engine.hpp"
#include "common/files.hpp"
#include "doc_state/app_state.hpp"
#include "ingestion_service/text_index.hpp"
#include "main/dispatch.hpp"
#include "runtime/app_handle.hpp"
#include "runtime/app_paths.hpp"
#include "tests/support/text_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
namespace fx = brev::testing;
using brev::bench::call;
using brev::bench::QuietApp;
using brev::bench::QuietStdout;
using brev::bench::report;
using brev::bench::seconds_of;
using brev::bench::seconds_of_command;

std::string words(unsigned& seed, int n) {
    static const char* kWords[] = {"concrete", "footing", "rebar",    "anchor", "bolt",    "column",
                                   "beam",     "slab",    "grade",    "detail", "section", "typical",
                                   "install",  "per",     "schedule", "wall"};
    std::string line;
    for (int i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        line += std::string(i ? " " : "") + kWords[(seed >> 16) % 16];
    }
    return line;
}

}  // namespace

int main() {
    brev::configure_heap();  // as the application runs
    const fs::path dir = fs::temp_directory_path() / ("brev-ingest-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    unsigned seed = 7;

    std::vector<fx::FixturePage> vector_pages(200);
    for (auto& page : vector_pages)
        for (int line = 0; line < 50; ++line) page.text.push_back({words(seed, 10), 50, 60.0f + 13.0f * line, 10});
    const fs::path vector_pdf = dir / "vector.pdf";
    fx::write_fixture_pdf(vector_pdf, vector_pages);

    std::vector<fx::FixturePage> scanned_pages(10);
    for (auto& page : scanned_pages)
        for (int line = 0; line < 25; ++line) page.scanned.push_back({words(seed, 6), 60, 80.0f + 26.0f * line, 14});
    const fs::path scanned_pdf = dir / "scanned.pdf";
    fx::write_fixture_pdf(scanned_pdf, scanned_pages);

    brev::AppState state;
    QuietApp app;
    brev::Runtime runtime;
    brev::CommandEnv env{state, app, runtime};
    int cache_generation = 0;
    auto fresh_cache = [&] {
        ::setenv("XDG_CACHE_HOME", (dir / ("cache" + std::to_string(++cache_generation))).c_str(), 1);
    };

    // 1. Vector document, best of three, each with an empty result cache.
    std::vector<double> ingest_vector_runs, mutool_runs;
    bool vector_ok = true;
    for (int run = 0; run < 3; ++run) {
        fresh_cache();
        QuietStdout quiet;
        ingest_vector_runs.push_back(seconds_of([&] {
            vector_ok = call(env, "ingest_file", {{"id", "vector"}, {"path", vector_pdf.string()}}).ok && vector_ok;
        }));
        mutool_runs.push_back(
            seconds_of_command("mutool draw -q -F txt -o /dev/null '" + vector_pdf.string() + "' 2>/dev/null"));
    }
    const double ingest_vector = brev::bench::fastest(ingest_vector_runs);
    const double mutool = brev::bench::fastest(mutool_runs);

    // 2. Scanned document: once without a cache, once more from it.
    fresh_cache();
    double scan_first = 0, scan_again = 0, tess = 0;
    std::size_t scan_text = 0;
    {
        QuietStdout quiet;
        const std::int64_t tess_before = brev::recognition::tesseract_busy_ns();
        brev::CommandAnswer first;
        scan_first = seconds_of([&] {
            first = call(env, "ingest_file", {{"id", "scanned"}, {"path", scanned_pdf.string()}});
        });
        tess = static_cast<double>(brev::recognition::tesseract_busy_ns() - tess_before) / 1e9;
        if (first.ok) scan_text = brev::Json::parse(first.text).at("text").get<std::string>().size();
        scan_again = seconds_of([&] { call(env, "ingest_file", {{"id", "scanned"}, {"path", scanned_pdf.string()}}); });
    }

    // 3. A 2,000-page index searched for one page.
    brev::ingestion::IngestionResult big;
    big.doc_id = "big";
    for (std::uint32_t p = 0; p < 2000; ++p) {
        std::string text;
        for (int line = 0; line < 12; ++line) text += words(seed, 12) + "\n";
        const std::uint64_t start = big.text.size();
        big.text += text + "\n";
        big.pages.push_back({p, text, start, big.text.size(), std::nullopt, {}, {}});
    }
    big.page_count = 2000;
    big.metadata = brev::Json::object();
    const fs::path index_dir = dir / "data" / brev::kAppIdentifier / "indices";
    fs::create_directories(index_dir);
    const fs::path index_file = index_dir / "big.json";
    (void)brev::write_file_atomic(index_file, brev::ingestion::index_json_text(big));
    // Interleaved, so that both see the same load on the machine. The
    // reference runs on the command pool as well, so both see the same
    // thread's allocator.
    std::vector<double> search_runs, parse_runs;
    std::size_t matches = 0;
    for (int run = 0; run < 5; ++run) {
        search_runs.push_back(seconds_of([&] {
            const auto a = call(env, "search_index", {{"docId", "big"}, {"pageIdx", 1500}, {"query", "Footing"}});
            if (a.ok) matches = brev::Json::parse(a.text).at("matches").size();
        }));
        std::promise<double> timed;
        auto reference = timed.get_future();
        runtime.tasks().post([&] {
            bool parsed = false;
            const double took = seconds_of([&] {
                auto bytes = brev::read_file(index_file);
                parsed = bytes && brev::ingestion::parse_index_text(*bytes);
            });
            timed.set_value(parsed ? took : -1.0);
        });
        parse_runs.push_back(reference.get());
    }
    const double search = brev::bench::fastest(search_runs);
    const double parse = brev::bench::fastest(parse_runs);
    const double index_mb = static_cast<double>(fs::file_size(index_file)) / 1e6;
    fs::remove_all(dir);
    if (parse < 0) return 1;

    std::printf("Vector document, 200 pages of 50 lines (best of 3)\n");
    std::printf("  ingest_file                               %9.1f ms\n", ingest_vector * 1e3);
    std::printf("  mutool draw -F txt                        %9.1f ms\n", mutool * 1e3);
    std::printf("Scanned document, 10 image-only pages (%zu bytes of text recognised)\n", scan_text);
    std::printf("  ingest_file                               %9.1f ms  (%.2f s per page)\n", scan_first * 1e3,
                scan_first / 10);
    std::printf("  wall time with Tesseract running          %9.1f ms\n", tess * 1e3);
    std::printf("  second ingestion (result cache)           %9.1f ms\n", scan_again * 1e3);
    std::printf("Index of 2,000 pages, %.1f MB; %zu matches on page 1500 (best of 5)\n", index_mb, matches);
    std::printf("  search_index                              %9.1f ms\n", search * 1e3);
    std::printf("  read and parse the index file             %9.1f ms\n", parse * 1e3);

    const bool v_met =
        report("ingest_file / mutool draw -F txt, 200 vector pages", ingest_vector / mutool, 1.3) && vector_ok;
    const bool o_met =
        report("scanned pages: share of wall time outside Tesseract", 100 * (1 - tess / scan_first), 15, "%") &&
        scan_text > 0;
    const bool c_met = report("second ingestion from the cache / first", 100 * scan_again / scan_first, 5, "%");
    const bool s_met = report("search_index / read and parse of its index file", search / parse, 2) && matches > 0;
    return v_met && o_met && c_met && s_met ? 0 : 1;
}
