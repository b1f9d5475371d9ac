// Render path figures, each beside its reference measured in the same run:
// the first RGBA page request of a large drawing against `mutool draw` of the
// same page at the same resolution into an uncompressed format, a cache hit
// and a re-render from the cached display list against that first request,
// open_file of a 1,000-page document against `mutool info`, and the peak
// memory of serving frames against the cache's capacity.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "commands/page_images.hpp"
#include "doc_state/app_state.hpp"
#include "main/page_scheme.hpp"

// One program per benchmark: the fixture writer is the tests' own.
#include "../core/tests/support/pdf_fixtures.cpp"

namespace {

namespace fs = std::filesystem;
using namespace brev::bench;

// The whole sheet at zoom 3 would be 7776 x 5184 pixels, over the
// 32,000,000-pixel limit (the scheme answers 413 and the interface tiles);
// 2.5 is the largest quarter step that renders whole.
constexpr float kZoom = 2.5f;
constexpr int kSegments = 40000;
constexpr int kRuns = 5;

// Series are printed with their names in 30 columns, the times to 1/100 ms.
constexpr int kNameWidth = 30;
constexpr int kDecimals = 2;

struct Engine {
    brev::AppState state;
    QuietApp app;
    brev::Runtime runtime;
    brev::CommandEnv env{state, app, runtime};

    bool open(const std::string& id, const fs::path& path) {
        const auto a = call(env, "open_file", {{"id", id}, {"path", path.string()}});
        if (!a.ok) std::cerr << "open_file failed: " << a.text << std::endl;
        return a.ok;
    }
    int status(const std::string& path) {
        return brev::handle_page_image_request(state, "brevantile://localhost" + path).status;
    }
};

// Loading and interpreting the page into its display list, measured as a
// thumbnail-sized request on a cold document less the same request drawn
// from the display list it left behind.
double load_and_interpret_seconds(const fs::path& sheet) {
    const std::string thumbnail = "/rgba/page/sheet/0?zoom=0.05";
    Engine e;
    if (!e.open("sheet", sheet)) std::exit(2);
    const double cold = seconds_of([&] { e.status(thumbnail); });
    brev::drop_rgba_frames(e.state, "sheet");
    return cold - seconds_of([&] { e.status(thumbnail); });
}

bool bench_large_drawing(const fs::path& dir) {
    const fs::path sheet = dir / "sheet.pdf";
    brev::testing::write_large_drawing_pdf(sheet, kSegments);
    const std::string page = "/rgba/page/sheet/0?zoom=" + std::to_string(kZoom);
    const std::string mutool =
        "mutool draw -q -r " + std::to_string(kZoom * 72) + " -c rgba -F pam -o /dev/null '" + sheet.string() + "' 1";

    std::vector<double> first, hit, rerender, reference, interpreting;
    for (int run = 0; run < kRuns; ++run) {
        Engine e;
        if (!e.open("sheet", sheet)) return false;
        int status = 0;
        first.push_back(seconds_of([&] { status = e.status(page); }));
        if (status != 200) {
            std::cerr << "first render answered " << status << std::endl;
            return false;
        }
        hit.push_back(seconds_of([&] { e.status(page); }));
        brev::drop_rgba_frames(e.state, "sheet");
        rerender.push_back(seconds_of([&] { e.status(page); }));
        interpreting.push_back(load_and_interpret_seconds(sheet));
        // The reference runs after our requests: run just before them, the
        // memory it leaves behind slows the first request by up to a third,
        // which would pass for what the re-render saves.
        reference.push_back(seconds_of_command(mutool));
    }
    print_spread("mutool draw", reference, kNameWidth, kDecimals);
    print_spread("first request", first, kNameWidth, kDecimals);
    print_spread("cache hit", hit, kNameWidth, kDecimals);
    print_spread("re-render from the display list", rerender, kNameWidth, kDecimals);
    print_spread("loading and interpreting", interpreting, kNameWidth, kDecimals);
    const double first_s = median(first);
    // What a re-render skips: the rest of the first request is painting
    // and filling the frame, which the re-render does again.
    std::printf("  loading and interpreting the page is %.1f%% of the first request\n",
                100 * median(interpreting) / first_s);
    bool ok = report("first /rgba/page/ request / mutool draw", first_s / median(reference), 1.15);
    ok &= report("cache hit / first request", median(hit) / first_s, 0.01, "x", Bound::AtMost);
    ok &= report("re-render from cached display list / first request", median(rerender) / first_s, 0.7);
    return ok;
}

bool bench_open_long_document(const fs::path& dir) {
    const fs::path book = dir / "book.pdf";
    brev::testing::write_long_pdf(book, 1000);
    std::vector<double> ours, reference;
    for (int run = 0; run < kRuns; ++run) {
        reference.push_back(seconds_of_command("mutool info '" + book.string() + "' > /dev/null"));
        Engine e;
        ours.push_back(seconds_of([&] { e.open("book", book); }));
    }
    print_spread("mutool info", reference, kNameWidth, kDecimals);
    print_spread("open_file", ours, kNameWidth, kDecimals);
    return report("open_file of 1,000 pages / mutool info", median(ours) / median(reference), 2.0);
}

long peak_rss_kib() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Growth of the peak resident size while `serve` runs, measured in a child
// so that earlier work leaves no peak behind.
long peak_growth_kib(const fs::path& doc, int pages) {
    const ChildRun run = in_child_process([&] {
        Engine e;
        e.open("doc", doc);
        const long before = peak_rss_kib();
        for (int p = 0; p < pages; ++p) e.status("/rgba/page/doc/" + std::to_string(p) + "?zoom=3");
        return static_cast<double>(peak_rss_kib() - before);
    });
    return run.answer ? static_cast<long>(*run.answer) : -1;
}

bool bench_frame_memory(const fs::path& dir) {
    const fs::path doc = dir / "pages.pdf";
    const std::size_t capacity = brev::rgba_cache_capacity();
    const int pages = static_cast<int>(capacity) + 6;
    brev::testing::write_long_pdf(doc, pages);
    const double frame_mib = (16.0 + 1836.0 * 4 * 2376) / (1024.0 * 1024.0);
    const long one = peak_growth_kib(doc, 1);
    const long many = peak_growth_kib(doc, pages);
    if (one < 0 || many < 0) return false;
    // The frames that stay cached plus what a single request needs at its peak.
    const double bound = capacity * frame_mib + one / 1024.0;
    std::printf("(one request peaks at %.1f MiB, a frame is %.1f MiB, capacity %zu)\n", one / 1024.0, frame_mib,
                capacity);
    std::printf("  peak growth serving %d frames %.1f MiB, bound %.1f MiB\n", pages, many / 1024.0, bound);
    return report("peak memory serving " + std::to_string(pages) + " frames / capacity bound", many / 1024.0 / bound,
                  1.0);
}

}  // namespace

int main() {
    brev::configure_heap();  // as the application runs
    const fs::path dir = fs::temp_directory_path() / ("brev-render-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    bool ok = bench_large_drawing(dir);
    ok &= bench_open_long_document(dir);
    ok &= bench_frame_memory(dir);
    fs::remove_all(dir);
    return ok ? 0 : 1;
}
