// Every page of a real HVAC set as the interface's sharp tiles (512 pixels at
// zoom 3) through the page-image scheme, 8 requests in flight from a cold
// open, against `mutool draw -T 8` of the same page at the same resolution
// in the same run: the tiles served, the MuPDF errors each side wrote, and
// the ratio of their times. The drawings are read where they lie
// (../shared/corpus from the project's root, or $BREVANTILE_CORPUS) and
// nothing made from them is kept.
#include <mupdf/fitz.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "corpus.hpp"
#include "tile_support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace brev::bench;

constexpr int kRuns = 3;

struct PageBox {
    float width, height;
};

// The pages' sizes in points, or nothing when MuPDF cannot open the file.
std::vector<PageBox> page_boxes(const fs::path& file) {
    std::vector<PageBox> boxes;
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    if (!ctx) return boxes;
    fz_document* volatile doc = nullptr;
    fz_try(ctx) {
        fz_register_document_handlers(ctx);
        doc = fz_open_document(ctx, file.c_str());
        const int n = fz_count_pages(ctx, doc);
        for (int i = 0; i < n; ++i) {
            fz_page* page = fz_load_page(ctx, doc, i);
            const fz_rect r = fz_bound_page(ctx, page);
            fz_drop_page(ctx, page);
            boxes.push_back({r.x1 - r.x0, r.y1 - r.y0});
        }
    }
    fz_always(ctx) fz_drop_document(ctx, doc);
    fz_catch(ctx) boxes.clear();
    fz_drop_context(ctx);
    return boxes;
}

std::size_t count_containing(const std::vector<std::string>& lines, const std::string& what) {
    std::size_t n = 0;
    for (const auto& l : lines) n += l.find(what) != std::string::npos;
    return n;
}

struct Run {
    double seconds = 0;
    std::size_t served = 0, errors = 0, given_up = 0;
};

Run serve_page(const fs::path& file, const std::vector<std::string>& tiles, const fs::path& log) {
    StderrToFile captured(log);
    const Served s = serve_all(file, tiles, kInFlight);
    const auto lines = captured.lines();
    return {s.wall, s.served, count_containing(lines, "error"), count_containing(lines, "could not be")};
}

Run mutool_page(const fs::path& file, int page, const fs::path& log) {
    const std::string command = mutool_tile_bands(file, page + 1) + " 2>'" + log.string() + "'";
    Run r;
    r.seconds = seconds_of_command(command);
    std::vector<std::string> lines;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    r.errors = count_containing(lines, "error");
    return r;
}

}  // namespace

int main() {
    brev::configure_heap();  // as the application runs
    const fs::path file = brev::bench::corpus_folder() / "hvac-sheets-2-3.pdf";
    if (!fs::is_regular_file(file)) {
        std::printf("skipped: no real drawings\n");
        return 0;
    }
    const std::vector<PageBox> boxes = page_boxes(file);
    if (boxes.empty()) {
        std::cerr << "cannot read the pages of " << file << std::endl;
        return 2;
    }
    const fs::path dir = fs::temp_directory_path() / ("brev-corpus-tile-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    bool ok = true;
    double ours_total = 0, mutool_total = 0;
    for (int page = 0; page < static_cast<int>(boxes.size()); ++page) {
        const auto tiles = tile_paths(page, boxes[page].width, boxes[page].height, kZoom, kTilePx);
        std::vector<double> ours, reference;
        std::size_t served = tiles.size(), errors = 0, given_up = 0, mutool_errors = 0;
        for (int run = 0; run < kRuns; ++run) {
            const Run m = mutool_page(file, page, dir / "mutool.log");
            const Run o = serve_page(file, tiles, dir / "core.log");
            reference.push_back(m.seconds);
            ours.push_back(o.seconds);
            served = std::min(served, o.served);
            errors = std::max(errors, o.errors);
            given_up = std::max(given_up, o.given_up);
            mutool_errors = std::max(mutool_errors, m.errors);
        }
        std::printf(
            "%s page %d (%.0f x %.0f pt) at zoom %g: %zu of %zu tiles served, MuPDF errors %zu (mutool %zu), "
            "parts given up %zu\n",
            file.filename().c_str(), page + 1, boxes[page].width, boxes[page].height, kZoom, served, tiles.size(),
            errors, mutool_errors, given_up);
        print_spread("mutool draw -T 8", reference);
        print_spread("tiles, 8 requests in flight", ours);
        ours_total += median(ours);
        mutool_total += median(reference);
        ok = served == tiles.size() && ok;
        ok = (errors == 0 || mutool_errors > 0) && ok;
        ok = report("page " + std::to_string(page + 1) + "'s tiles, 8 in flight / mutool draw -T 8",
                    median(ours) / median(reference), 1.2) &&
             ok;
    }
    ok = report("the document's tiles, 8 in flight / mutool draw -T 8", ours_total / mutool_total, 1.2) && ok;
    fs::remove_all(dir);
    return ok ? 0 : 1;
}
