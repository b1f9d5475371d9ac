// A whole dense 42 x 30 in sheet as the interface's sharp tiles (512 pixels
// at zoom 3) through the page-image scheme, with 8 requests in flight as the
// interface sends them and one at a time, each from a cold open, against
// `mutool draw -T 8` of the same page at the same resolution in the same run;
// with the processor time, which shows how many cores the renders kept busy.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "tests/support/hvac_sheet.hpp"
#include "tile_support.hpp"

namespace {

namespace fs = std::filesystem;
namespace hvac = brev::testing::hvac;
using namespace brev::bench;

constexpr int kRuns = 5;

// The generated mechanical sheet, about as dense as a real one: a cell of
// 24 points, every cell holding a tag, a fitting or a word, and ducts every
// few cells. Without the count's real-sheet cases: their pairs need cells
// clear of ducts, and at this density there are none.
constexpr hvac::SheetOptions kDenseSheet{
    .tags = 1500, .fittings = 1000, .words = 6000, .ducts = 300, .walls = 100, .cell = 24};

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
    const auto tiles = tile_paths(0, drawn.plan.width, drawn.plan.height, kZoom, kTilePx);
    // Bands of the tiles' height, drawn on 8 threads from one display list.
    const std::string mutool = mutool_tile_bands(sheet, 1);

    std::vector<double> reference, parallel, one_by_one, parallel_cpu, one_by_one_cpu;
    for (int run = 0; run < kRuns; ++run) {
        reference.push_back(seconds_of_command(mutool));
        const Served p = serve_all(sheet, tiles, kInFlight), o = serve_all(sheet, tiles, 1);
        if (p.served != tiles.size() || o.served != tiles.size()) {
            std::cerr << "a tile was not served" << std::endl;
            return 2;
        }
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
    const bool ok =
        report("tiles of one page, 8 in flight / mutool draw -T 8", median(parallel) / median(reference), 1.2);
    fs::remove_all(dir);
    return ok ? 0 : 1;
}
