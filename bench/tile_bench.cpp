// A whole dense 42 x 30 in sheet as the interface's sharp tiles (512 pixels
// at zoom 3) through the page-image scheme, with 8 requests in flight as the
// interface sends them and one at a time, each from a cold open, against
// `mutool draw -T 8` of the same page at the same resolution in the same run;
// with the processor time, which shows how many cores the renders kept busy.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.hpp"
#include "doc_state/app_state.hpp"
#include "main/page_scheme.hpp"
#include "tests/support/hvac_sheet.hpp"

namespace {

namespace fs = std::filesystem;
namespace hvac = brev::testing::hvac;
using namespace brev::bench;

constexpr float kZoom = 3.0f;
constexpr float kTilePx = 512.0f;
constexpr int kInFlight = 8;
constexpr int kRuns = 5;

// The generated mechanical sheet, about as dense as a real one: a cell of
// 24 points, every cell holding a tag, a fitting or a word, and ducts every
// few cells. Without the count's real-sheet cases: their pairs need cells
// clear of ducts, and at this density there are none.
constexpr hvac::SheetOptions kDenseSheet{
    .tags = 1500, .fittings = 1000, .words = 6000, .ducts = 300, .walls = 100, .cell = 24};

std::vector<std::string> tile_paths(float width, float height) {
    const float edge = kTilePx / kZoom;
    std::vector<std::string> paths;
    char query[160];
    for (float y = 0; y < height; y += edge)
        for (float x = 0; x < width; x += edge) {
            std::snprintf(query, sizeof query, "?zoom=%g&x=%.4f&y=%.4f&w=%.4f&h=%.4f", kZoom, x, y,
                          std::min(edge, width - x), std::min(edge, height - y));
            paths.push_back("/rgba/tile/sheet/0" + std::string(query));
        }
    return paths;
}

struct Engine {
    brev::AppState state;
    QuietApp app;
    brev::Runtime runtime;
    brev::CommandEnv env{state, app, runtime};

    explicit Engine(const fs::path& sheet) {
        const auto a = call(env, "open_file", {{"id", "sheet"}, {"path", sheet.string()}});
        if (!a.ok) {
            std::cerr << "open_file failed: " << a.text << std::endl;
            std::exit(2);
        }
    }
    bool serve(const std::string& path) {
        return brev::handle_page_image_request(state, "brevantile://localhost" + path).status == 200;
    }
};

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

struct Served {
    double wall = 0, cpu = 0;
};

// Seconds to serve every tile from a cold open with `lanes` requests in
// flight, and the processor seconds they took; each lane takes the next tile
// as soon as its last one is answered.
Served serve_all(const fs::path& sheet, const std::vector<std::string>& tiles, int lanes) {
    Engine e(sheet);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    const double cpu_before = cpu_seconds();
    const double seconds = seconds_of([&] {
        std::vector<std::thread> threads;
        for (int i = 0; i < lanes; ++i)
            threads.emplace_back([&] {
                for (std::size_t t; (t = next.fetch_add(1)) < tiles.size();)
                    if (!e.serve(tiles[t])) failed = true;
            });
        for (auto& t : threads) t.join();
    });
    const double cpu = cpu_seconds() - cpu_before;
    if (failed) {
        std::cerr << "a tile was not served" << std::endl;
        std::exit(2);
    }
    return {seconds, cpu};
}

void print_spread(const char* what, const std::vector<double>& seconds) {
    const auto [lo, hi] = std::minmax_element(seconds.begin(), seconds.end());
    std::printf("  %-34s median %8.1f ms  (%.1f .. %.1f ms over %zu runs)\n", what, median(seconds) * 1e3, *lo * 1e3,
                *hi * 1e3, seconds.size());
}

}  // namespace

int main() {
    brev::configure_heap();  // as the application runs
    const fs::path dir = fs::temp_directory_path() / ("brev-tile-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path sheet = dir / "mechanical.pdf";
    const hvac::Sheet drawn = hvac::hvac_sheet(2027, kDenseSheet);
    std::string error;
    if (!brev::testing::plans::write_plan_pdf(drawn.plan, sheet.string(), &error)) {
        std::cerr << "cannot write the sheet: " << error << std::endl;
        return 2;
    }
    const auto tiles = tile_paths(drawn.plan.width, drawn.plan.height);
    // Bands of the tiles' height, drawn on 8 threads from one display list.
    const std::string mutool = "mutool draw -q -r " + std::to_string(kZoom * 72) + " -B " +
                               std::to_string(static_cast<int>(kTilePx)) + " -T " + std::to_string(kInFlight) +
                               " -c rgba -F pam -o /dev/null '" + sheet.string() + "' 1";

    std::vector<double> reference, parallel, one_by_one, parallel_cpu, one_by_one_cpu;
    for (int run = 0; run < kRuns; ++run) {
        reference.push_back(seconds_of_command(mutool));
        const Served p = serve_all(sheet, tiles, kInFlight), o = serve_all(sheet, tiles, 1);
        parallel.push_back(p.wall);
        parallel_cpu.push_back(p.cpu);
        one_by_one.push_back(o.wall);
        one_by_one_cpu.push_back(o.cpu);
    }
    std::printf("Sheet %.0f x %.0f pt at zoom %g: %zu tiles of %g pixels, %zu labels\n", drawn.plan.width,
                drawn.plan.height, kZoom, tiles.size(), kTilePx, drawn.plan.labels.size());
    print_spread("mutool draw -T 8", reference);
    print_spread("tiles, 8 requests in flight", parallel);
    print_spread("tiles, one request at a time", one_by_one);
    // Processor time over wall time: how many cores the renders kept busy.
    std::printf("  processor time: %.0f ms with 8 in flight (%.1f cores busy), %.0f ms one at a time\n",
                median(parallel_cpu) * 1e3, median(parallel_cpu) / median(parallel), median(one_by_one_cpu) * 1e3);
    std::printf("  8 requests in flight are %.2f x faster than one at a time\n", median(one_by_one) / median(parallel));
    const bool ok = report("tiles of one page, 8 in flight / mutool draw -T 8", median(parallel) / median(reference), 1.2);
    fs::remove_all(dir);
    return ok ? 0 : 1;
}
