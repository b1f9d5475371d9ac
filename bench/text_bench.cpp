// Page search on a text-heavy drawing against MuPDF's own structured-text
// extraction of that page, and OCR of one image-only Letter page with the
// share of its time spent outside Tesseract, and a later search of that
// page against one of a page with the same lines as text; the first search
// of a scanned sheet that ingestion has read against the first search of
// the same sheet as text. Exits non-zero when a target is missed.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "recognition/tesseract_engine.hpp"
#include "doc_state/app_state.hpp"
#include "main/dispatch.hpp"
#include "runtime/app_handle.hpp"
#include "tests/support/scan_fixtures.hpp"
#include "tests/support/text_fixtures.hpp"

namespace {

namespace fx = brev::testing;
using brev::bench::best_seconds;
using brev::bench::call;
using brev::bench::QuietApp;
using brev::bench::report;
using brev::bench::seconds_of;

// A 36 x 24 in sheet of room tags, door marks and notes: about 4,800 words.
fx::FixturePage drawing_sheet() {
    fx::FixturePage page{36 * 72, 24 * 72, {}, {}};
    static const char* kWords[] = {"DOOR",   "WALL",  "TYPE",      "A3",  "CONC",   "SLAB",    "BEAM",
                                   "W12x26", "STEEL", "NOTE",      "SEE", "DETAIL", "5/A-501", "FIN",
                                   "FLR",    "EL.",   "+100'-0\"", "GYP", "BD",     "OFFICE"};
    unsigned seed = 2026;
    for (float y = 40; y < page.height - 20; y += 14) {
        for (float x = 30; x < page.width - 200; x += 220) {
            std::string line;
            for (int w = 0; w < 5; ++w) {
                seed = seed * 1103515245u + 12345u;
                line += std::string(w ? " " : "") + kWords[(seed >> 16) % 20];
            }
            page.text.push_back({line, x, y, 8});
        }
    }
    return page;
}

// MuPDF's structured text of one page of an open document, built and
// dropped: the reference.
class StructuredTextAlone {
public:
    explicit StructuredTextAlone(const std::string& path) {
        ctx_ = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
        fz_register_document_handlers(ctx_);
        fz_try(ctx_) doc_ = fz_open_document(ctx_, path.c_str());
        fz_catch(ctx_) doc_ = nullptr;
    }
    ~StructuredTextAlone() {
        fz_drop_document(ctx_, doc_);
        fz_drop_context(ctx_);
    }
    bool run() {
        fz_page* volatile page = nullptr;
        fz_stext_page* volatile text = nullptr;
        volatile bool ok = doc_ != nullptr;
        fz_try(ctx_) {
            page = fz_load_page(ctx_, doc_, 0);
            fz_stext_options opts{};
            text = fz_new_stext_page_from_page(ctx_, page, &opts);
        }
        fz_always(ctx_) {
            fz_drop_stext_page(ctx_, text);
            fz_drop_page(ctx_, page);
        }
        fz_catch(ctx_) ok = false;
        return ok;
    }

private:
    fz_context* ctx_;
    fz_document* doc_;
};

// A 17 x 11 in sheet of notes, as a 1-bit scan and as text.
std::vector<fx::TextRun> sheet_notes() {
    std::vector<fx::TextRun> runs;
    for (int column = 0; column < 2; ++column)
        for (int i = 0; i < 30; ++i)
            runs.push_back({"Note " + std::to_string(column * 30 + i + 1) + ": anchor bolts at every column base plate",
                            50.0f + 600.0f * column, 60.0f + 22.0f * i, 11});
    return runs;
}

// The best of `runs` first searches, each of a freshly opened handle.
double first_search_ms(brev::CommandEnv& env, const std::string& id, const std::filesystem::path& pdf, int runs,
                       std::size_t& hits) {
    return 1e3 * brev::bench::best_of(runs, [&] {
               call(env, "open_file", {{"id", id}, {"path", pdf.string()}});
               const auto t0 = brev::bench::Clock::now();
               const auto found = call(env, "search_page", {{"id", id}, {"pageIdx", 0}, {"query", "bolts"}});
               const double s = brev::bench::seconds_since(t0);
               hits = found.ok ? brev::Json::parse(found.text).size() : 0;
               return s;
           });
}

}  // namespace

int main() {
    brev::configure_heap();  // as the application runs
    const auto dir = std::filesystem::temp_directory_path() / ("brev-text-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const fx::FixturePage sheet = drawing_sheet();
    const auto drawing = dir / "drawing.pdf";
    fx::write_fixture_pdf(drawing, {sheet});
    const auto scan = dir / "scan.pdf";
    std::vector<fx::TextRun> lines;
    for (int i = 0; i < 30; ++i)
        lines.push_back({"Line " + std::to_string(i + 1) + ": install anchor bolts at every column base plate", 60,
                         80.0f + 22.0f * i, 12});
    fx::write_fixture_pdf(scan, {{612, 792, {}, lines}});
    const auto typed = dir / "typed.pdf";  // the same lines as a text layer
    fx::write_fixture_pdf(typed, {{612, 792, lines, {}}});
    // Ingestion writes its index and the scanned pages' characters here.
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
    const auto scanned_sheet = dir / "scanned-sheet.pdf";
    const auto typed_sheet = dir / "typed-sheet.pdf";
    {
        fx::ScanSheet s{1224, 792, {}, {}, 20, 7, {}};
        for (const fx::TextRun& run : sheet_notes()) s.text.push_back({run});
        fx::write_scan_pdf(scanned_sheet, {s});
        fx::write_fixture_pdf(typed_sheet, {{1224, 792, sheet_notes(), {}}});
    }

    brev::AppState state;
    QuietApp app;
    brev::Runtime runtime;
    brev::CommandEnv env{state, app, runtime};
    for (const auto& [id, path] : {std::pair{"drawing", drawing}, std::pair{"scan", scan}, std::pair{"typed", typed}}) {
        const auto opened = call(env, "open_file", {{"id", id}, {"path", path.string()}});
        if (!opened.ok) {
            std::fprintf(stderr, "open_file failed: %s\n", opened.text.c_str());
            return 1;
        }
    }

    // search_page prints its diagnostic lines; keep them out of the figures.
    std::fflush(stdout);
    const int saved = ::dup(1);
    FILE* sink = std::fopen("/dev/null", "w");
    ::dup2(::fileno(sink), 1);

    const brev::Json query = {{"id", "drawing"}, {"pageIdx", 0}, {"query", "detail"}};
    // The first call loads the page's fonts once, as the reference's first
    // run does. Reading the answer is the caller's work, so it is counted here
    // and not in the timed calls.
    const auto first = call(env, "search_page", query);
    const std::size_t hits = first.ok ? brev::Json::parse(first.text).size() : 0;
    const double search = 1e3 * best_seconds(15, [&] { call(env, "search_page", query); });
    // The reference runs on the command pool as well, so both see the same
    // thread's allocator.
    StructuredTextAlone alone(drawing.string());
    bool extracted = true;
    auto on_pool = [&] {
        std::promise<bool> done;
        auto finished = done.get_future();
        runtime.tasks().post([&] { done.set_value(alone.run()); });
        extracted = finished.get() && extracted;
    };
    on_pool();
    const double reference = 1e3 * best_seconds(15, on_pool);

    const std::int64_t tess_before = brev::recognition::tesseract_busy_ns();
    std::size_t ocr_hits = 0;
    brev::CommandAnswer ocr;
    const double ocr_ms = 1e3 * seconds_of([&] {
                              ocr = call(env, "search_page", {{"id", "scan"}, {"pageIdx", 0}, {"query", "anchor"}});
                          });
    const double tess_ms = static_cast<double>(brev::recognition::tesseract_busy_ns() - tess_before) / 1e6;
    if (ocr.ok) ocr_hits = brev::Json::parse(ocr.text).size();
    // Later searches of the scanned page read what the first recognised.
    const brev::Json again = {{"id", "scan"}, {"pageIdx", 0}, {"query", "bolts"}};
    const brev::Json on_text = {{"id", "typed"}, {"pageIdx", 0}, {"query", "bolts"}};
    call(env, "search_page", on_text);
    const std::int64_t tess_again = brev::recognition::tesseract_busy_ns();
    const double again_ms = 1e3 * best_seconds(15, [&] { call(env, "search_page", again); });
    const bool again_read_nothing = brev::recognition::tesseract_busy_ns() == tess_again;
    const double text_ms = 1e3 * best_seconds(15, [&] { call(env, "search_page", on_text); });

    const auto ingested = call(env, "ingest_file", {{"id", "sheet"}, {"path", scanned_sheet.string()}});
    std::size_t scanned_hits = 0, typed_hits = 0;
    const std::int64_t tess_sheet = brev::recognition::tesseract_busy_ns();
    const double scanned_first = first_search_ms(env, "sheet", scanned_sheet, 5, scanned_hits);
    const bool sheet_read_nothing = brev::recognition::tesseract_busy_ns() == tess_sheet;
    const double typed_first = first_search_ms(env, "typed-sheet", typed_sheet, 5, typed_hits);

    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(saved);
    std::fclose(sink);
    std::filesystem::remove_all(dir);

    std::printf("Drawing 2592 x 1728 pt, %zu text lines; search_page found %zu hits\n", sheet.text.size(), hits);
    std::printf("  search_page (best of 15)                 %9.1f ms\n", search);
    std::printf("  structured text alone (best of 15)       %9.1f ms\n", reference);
    std::printf("Image-only Letter page recognised at 4x: %zu hits for 'anchor' (30 expected)\n", ocr_hits);
    std::printf("  search_page with OCR                      %9.1f ms\n", ocr_ms);
    std::printf("  inside Tesseract                          %9.1f ms\n", tess_ms);
    std::printf("  later search_page of that page (best of 15) %7.2f ms%s\n", again_ms,
                again_read_nothing ? "" : ", recognised again");
    std::printf("  search_page of the same lines as text (best of 15) %.2f ms\n", text_ms);
    std::printf("Scanned 17 x 11 in sheet after ingestion%s: first search_page %zu hits for 'bolts' (60 expected)\n",
                ingested.ok ? "" : " (ingestion failed)", scanned_hits);
    std::printf("  first search_page of a fresh handle (best of 5) %8.2f ms%s\n", scanned_first,
                sheet_read_nothing ? "" : ", recognised again");
    std::printf("  the same of the sheet as text (best of 5)       %8.2f ms, %zu hits\n", typed_first, typed_hits);

    const double ratio = search / reference;
    const double outside = 1.0 - tess_ms / ocr_ms;
    const bool search_met = report("search_page / structured text of the page", ratio, 1.2) && hits > 0 && extracted;
    const bool ocr_met = report("OCR page: share of time outside Tesseract", outside * 100, 10, "%") && ocr_hits > 0;
    const bool again_met =
        report("later search of a scanned page / of the same text page", again_ms / text_ms, 2) && again_read_nothing;
    const bool ingested_met =
        report("first search of an ingested scanned sheet / of the sheet as text", scanned_first / typed_first, 2) &&
        sheet_read_nothing && ingested.ok && scanned_hits > 0;
    return search_met && ocr_met && again_met && ingested_met ? 0 : 1;
}
