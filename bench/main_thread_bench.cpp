// The main thread while OCR runs in the background: a synchronous command
// (run on the calling thread, as the shell runs them on its main thread) and
// a page image of another page of the document, asked for over and over
// while a scanned set is ingested, while search_page recognises a scanned
// page and while extract_region_text recognises a rectangle of one. Each figure is the longest single wait. Exits
// non-zero when a target is missed.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.hpp"
#include "recognition/tesseract_engine.hpp"
#include "doc_state/app_state.hpp"
#include "main/dispatch.hpp"
#include "main/page_scheme.hpp"
#include "runtime/app_handle.hpp"
#include "tests/support/text_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
namespace fx = brev::testing;
using brev::bench::call;
using brev::bench::QuietApp;
using brev::bench::QuietStdout;
using brev::bench::report;
using brev::bench::seconds_of;

constexpr int kScannedPages = 3;
constexpr double kFrameBudgetMs = 100;

struct Waits {
    double settings_ms = 0;  // longest get_all_settings
    double image_ms = 0;     // longest page image of another page
    int samples = 0;
    double seconds = 0;  // how long the background work ran
    bool ok = false;     // the command and every page image answered
};

// Runs `command` as the interface would and, until it answers, asks for a
// synchronous command and a tile of page 1 (a new one each time, so that
// every request renders) every 10 ms.
Waits while_running(brev::CommandEnv& env, const std::string& command, brev::Json args) {
    std::promise<brev::CommandAnswer> answered;
    auto answer = answered.get_future();
    Waits w;
    bool images = true;
    const auto started = brev::bench::Clock::now();
    brev::dispatch_command(
        env, {command, std::move(args), [&](brev::CommandAnswer a) { answered.set_value(std::move(a)); }});
    while (answer.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
        w.settings_ms =
            std::max(w.settings_ms, 1e3 * seconds_of([&] { call(env, "get_all_settings", brev::Json::object()); }));
        const std::string tile = "brevantile://localhost/tile/scans/1?x=" + std::to_string(w.samples % 2000) +
                                 "&y=" + std::to_string(w.samples / 2000) + "&w=128&h=128&zoom=1";
        w.image_ms = std::max(w.image_ms, 1e3 * seconds_of([&] {
                                              if (brev::handle_page_image_request(env.state, tile).status != 200)
                                                  images = false;
                                          }));
        ++w.samples;
    }
    w.seconds = brev::bench::seconds_since(started);
    w.ok = answer.get().ok && images && w.samples > 0;
    return w;
}

void print(const char* what, const Waits& w) {
    std::printf("%s (%d pages): %.1f s, %d samples; longest get_all_settings %.1f ms, longest page image %.1f ms\n",
                what, kScannedPages, w.seconds, w.samples, w.settings_ms, w.image_ms);
}

}  // namespace

int main() {
    brev::configure_heap();  // as the application runs
    const fs::path dir = fs::temp_directory_path() / ("brev-main-thread-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);  // no earlier extraction to reuse
    std::vector<fx::TextRun> lines;
    for (int i = 0; i < 30; ++i)
        lines.push_back({"Line " + std::to_string(i + 1) + ": install anchor bolts at every column base plate", 60,
                         80.0f + 22.0f * i, 12});
    const fs::path scans = dir / "scans.pdf";
    fx::write_fixture_pdf(scans, std::vector<fx::FixturePage>(kScannedPages, fx::FixturePage{612, 792, {}, lines}));

    brev::AppState state;
    QuietApp app;
    brev::Runtime runtime;
    brev::CommandEnv env{state, app, runtime};
    if (const auto opened = call(env, "open_file", {{"id", "scans"}, {"path", scans.string()}}); !opened.ok) {
        std::fprintf(stderr, "open_file failed: %s\n", opened.text.c_str());
        return 1;
    }

    Waits ingesting, searching, framing;
    {
        QuietStdout quiet;
        ingesting = while_running(env, "ingest_file", {{"id", "scans"}, {"path", scans.string()}});
        searching = while_running(env, "search_page", {{"id", "scans"}, {"pageIdx", 0}, {"query", "anchor"}});
        // A framed rectangle of page 2 (interface pixels at zoom 3), its text read by OCR.
        framing = while_running(
            env, "extract_region_text",
            {{"id", "scans"}, {"pageIdx", 2}, {"x", 150}, {"y", 150}, {"width", 1500}, {"height", 900}, {"zoom", 3}});
    }
    fs::remove_all(dir);

    print("ingest_file of a scanned set", ingesting);
    print("search_page recognising page 0", searching);
    print("extract_region_text recognising a rectangle of page 2", framing);
    std::printf("  inside Tesseract in all                   %9.1f ms\n",
                static_cast<double>(brev::recognition::tesseract_busy_ns()) / 1e6);
    const bool a =
        report("get_all_settings while a scanned set is ingested", ingesting.settings_ms, kFrameBudgetMs, " ms") &&
        ingesting.ok;
    const bool b =
        report("get_all_settings while search_page recognises", searching.settings_ms, kFrameBudgetMs, " ms") &&
        searching.ok;
    const bool c =
        report("page image of another page while search_page recognises", searching.image_ms, kFrameBudgetMs, " ms");
    const bool d = report("page image while a scanned set is ingested", ingesting.image_ms, kFrameBudgetMs, " ms");
    const bool e =
        report("page image of another page while a rectangle is recognised", framing.image_ms, kFrameBudgetMs, " ms") &&
        framing.ok;
    return a && b && c && d && e ? 0 : 1;
}
