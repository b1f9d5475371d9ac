// detect_count_candidates: validates the sample, picks the scan zoom, reads
// the document's path and page bounds from the shared handle, then renders
// and matches on a document of its own on the blocking pool, and verifies
// the candidates at the framed zoom with one document per worker.
#include "commands/autocount_commands.hpp"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <memory>
#include <cstdlib>
#include <string>
#include <vector>

#include "autocount/auto_count.hpp"
#include "autocount/scan_zoom.hpp"
#include "autocount/stage_clock.hpp"
#include "autocount/verbose.hpp"
#include "mupdf_wrapper/mupdf_doc.hpp"

namespace brev::commands {
namespace {

namespace ac = brev::autocount;

// What the blocking task needs; it owns a copy so the shared handle is never
// touched while matching.
struct AutoCountJob {
    std::string path;
    std::int32_t page_idx;
    PageBounds bounds;
    float scan_zoom;
    float x, y, width, height, zoom, min_score;
};

std::string fixed(float v, int decimals) { return format_fixed(v, decimals); }

bool blank(const std::string& s) {
    for (unsigned char c : s)
        if (!std::isspace(c)) return false;
    return true;
}

// Verification at the framed zoom is on unless BREVANTILE_AUTOCOUNT_VERIFY
// is "0" (read anew at every call), which answers the scan's own scores so
// the cost of verifying can be measured.
bool verification_on() {
    const char* v = std::getenv("BREVANTILE_AUTOCOUNT_VERIFY");
    return v == nullptr || std::string(v) != "0";
}

// Renders neighbourhoods of the job's page on the verifying workers, all
// from the task's handle: its renders run in parallel.
class NeighbourhoodRenderer {
public:
    NeighbourhoodRenderer(MuPdfDoc& doc, const AutoCountJob& job, float zoom) : doc_(doc), job_(job), zoom_(zoom) {}

    AppResult<ac::GrayImage> operator()(const ac::PixelRect& r) {
        BREV_TRY(image,
                 doc_.render_tile_rgba(job_.page_idx, zoom_, job_.bounds.x0 + static_cast<float>(r.col) / zoom_,
                                       job_.bounds.y0 + static_cast<float>(r.row) / zoom_,
                                       static_cast<float>(r.width) / zoom_, static_cast<float>(r.height) / zoom_));
        return ac::page_luma(*image);
    }

private:
    MuPdfDoc& doc_;
    const AutoCountJob& job_;
    float zoom_;
};

AppResult<std::vector<ac::CountCandidate>> run_autocount_task(const AutoCountJob& job) {
    const ac::Clock::time_point start = ac::Clock::now();
    BREV_TRY(doc, MuPdfDoc::open(job.path));
    AppResult<RgbaImage> image = [&] {
        const ac::StageTimer timer(ac::Stage::Render);
        return (*doc)->render_page_rgba(job.page_idx, job.scan_zoom);
    }();
    if (!image) {
        ac::verbose_line(stderr, "command:render_failed elapsed_ms=" + std::to_string(ac::elapsed_ms(start)) +
                                     " error=" + image.error().display());
        return fail(image.error());
    }
    ac::verbose_line(stdout, "command:render_done image=" + std::to_string(image->width) + "x" +
                                 std::to_string(image->height) + " stride=" + std::to_string(image->stride) +
                                 " bytes=" + std::to_string(image->pixels.size()) +
                                 " elapsed_ms=" + std::to_string(ac::elapsed_ms(start)));
    if (!verification_on())
        return ac::auto_count_symbols(*image, job.x, job.y, job.width, job.height, job.zoom, job.scan_zoom,
                                      job.min_score);
    NeighbourhoodRenderer renderer(**doc, job, ac::verification_zoom(job.width, job.height, job.zoom));
    const ac::RegionRenderer render = [&renderer](const ac::PixelRect& r) { return renderer(r); };
    return ac::auto_count_symbols(*image, job.x, job.y, job.width, job.height, job.zoom, job.scan_zoom, job.min_score,
                                  &render);
}

struct DocumentPage {
    std::string path;
    PageBounds bounds;
};

// Only the path and the page bounds are read from the shared handle, under
// the documents read lock.
AppResult<DocumentPage> shared_document_page(AppState& state, const std::string& id, std::int32_t page_idx) {
    auto documents = state.documents.read();
    if (!documents) return fail(AppError::state_lock());
    const auto it = (*documents)->find(id);
    if (it == (*documents)->end() || !it->second) return fail(AppError::document_not_found(id));
    auto bounds = it->second->page_bounds(page_idx);
    if (!bounds) return fail(AppError::pdf_operation(bounds.error().display()));
    return DocumentPage{it->second->path(), *bounds};
}

AppResult<std::vector<ac::CountCandidate>> count_candidates(CommandEnv& env, const std::string& id,
                                                            std::int32_t page_idx, float x, float y, float width,
                                                            float height, float zoom, float min_score,
                                                            ac::Clock::time_point start) {
    const float initial_zoom = ac::initial_scan_zoom(width, height, zoom);
    ac::verbose_line(stdout, "command:start doc=" + id + " page=" + std::to_string(page_idx) + " region=(" +
                                 fixed(x, 1) + "," + fixed(y, 1) + "," + fixed(width, 1) + "x" + fixed(height, 1) +
                                 ") input_zoom=" + fixed(zoom, 2) + " requested_min_score=" + fixed(min_score, 2) +
                                 " initial_scan_zoom=" + fixed(initial_zoom, 2));

    BREV_TRY(page, shared_document_page(env.state, id, page_idx));
    if (blank(page->path)) return fail(AppError::invalid_path("AutoCount document path is empty"));
    if (!ac::page_image_zoom_valid(page->bounds, zoom))
        return fail(AppError::validation("Invalid auto count sample region"));

    const ac::BudgetedZoom budget = ac::apply_pixel_budget(page->bounds, initial_zoom);
    // Lowered further when even the budget's floor exceeds what the renderer
    // accepts, so very large sheets are still counted.
    const float scan_zoom = ac::fit_render_limits(page->bounds, budget.zoom);
    if (scan_zoom < initial_zoom)
        ac::verbose_line(stdout, "command:scan_zoom_reduced from=" + fixed(initial_zoom, 2) +
                                     " to=" + fixed(scan_zoom, 2) +
                                     " estimated_pixels=" + fixed(budget.estimated_pixels, 0) + " max_pixels=8000000");
    const PageBounds& b = page->bounds;
    ac::verbose_line(stdout, "command:render_start page_bounds=(" + fixed(b.x0, 1) + "," + fixed(b.y0, 1) + "," +
                                 fixed(b.x1, 1) + "," + fixed(b.y1, 1) + ") scan_zoom=" + fixed(scan_zoom, 2));

    AutoCountJob job{std::move(page->path), page_idx, page->bounds, scan_zoom, x, y, width, height, zoom, min_score};
    auto joined = env.runtime.run_blocking([job = std::move(job)] { return run_autocount_task(job); });
    if (!joined) return fail(AppError::internal("autocount join error: " + joined.error()));
    AppResult<std::vector<ac::CountCandidate>> result = std::move(*joined);
    if (result)
        ac::verbose_line(stdout, "command:complete candidates=" + std::to_string(result->size()) +
                                     " elapsed_ms=" + std::to_string(ac::elapsed_ms(start)));
    else
        ac::verbose_line(stderr, "command:failed elapsed_ms=" + std::to_string(ac::elapsed_ms(start)) +
                                     " error=" + result.error().display());
    return result;
}

}  // namespace

CommandResult detect_count_candidates(CommandEnv& env, std::string id, std::int32_t page_idx, float x, float y,
                                      float width, float height, float zoom, float min_score) {
    const bool finite = std::isfinite(x) && std::isfinite(y) && std::isfinite(width) && std::isfinite(height) &&
                        std::isfinite(zoom) && std::isfinite(min_score);
    if (!finite || !(width > 0) || !(height > 0) || !(zoom > 0))
        return app_failure(AppError::validation("Invalid auto count sample region"));
    const ac::Clock::time_point start = ac::Clock::now();

    auto result = count_candidates(env, id, page_idx, x, y, width, height, zoom, min_score, start);
    if (!result) return app_failure(result.error());
    return ac::candidates_json(*result);
}

}  // namespace brev::commands
