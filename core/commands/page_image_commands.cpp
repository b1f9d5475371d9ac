// Page images outside the scheme: prefetching frames, dropping a document's
// frames, and whole-page PNG bytes.
#include <iostream>

#include "commands/document_commands.hpp"
#include "commands/page_images.hpp"
#include "mupdf_wrapper/mupdf_doc.hpp"

namespace brev::commands {

namespace {

// The lock is held for the lookup alone and let go on return, so no page is rendered while others
// wait for the cache. A lock that cannot be had counts as not cached.
bool frame_cached(AppState& state, const PageCacheKey& key) {
    auto cache = state.rgba_cache.lock();
    return cache && (*cache)->contains(key);
}

// Renders on the shared handle, after the documents lock is let go; nothing
// when the page cannot be rendered for any reason.
std::optional<OffsetRgba> render_for_prefetch(AppState& state, const std::string& id, std::int32_t page, float zoom) {
    auto doc = state.find_document(id);
    // Pages count from 0: in a document of 5 pages, 4 passes, while 5 and -1 give nothing.
    if (!doc || page < 0 || page >= (*doc)->page_count()) return std::nullopt;
    // The pixels must start exactly kRgbaFrameHeader bytes in, or encode_rgba_frame throws.
    auto image = (*doc)->render_page_rgba_behind(kRgbaFrameHeader, page, zoom);
    if (!image) return std::nullopt;
    return std::move(*image);
}

}  // namespace

CommandResult prefetch_pages(CommandEnv& env, std::string id, std::vector<std::int32_t> pages, float zoom) {
    const CancelTicket ticket = env.runtime.cancels().start("prefetch", env.arrival);
    for (const std::int32_t page : pages) {
        // Asked once per page, so a stop takes effect after the page in hand; frames already put
        // stay cached.
        if (ticket.stopped()) break;  // closing
        PageCacheKey key{id, page, rgba_page_variant(zoom)};
        if (frame_cached(env.state, key)) continue;
        auto image = render_for_prefetch(env.state, id, page, zoom);
        if (!image) continue;
        ImageBytes frame = encode_rgba_frame(std::move(*image));
        // The lock is taken anew here, so two prefetches running at once may both render the same
        // page.
        if (auto cache = env.state.rgba_cache.lock()) (*cache)->put(std::move(key), std::move(frame));
    }
    return Json(nullptr);
}

CommandResult invalidate_pdf_cache(CommandEnv& env, std::string id) {
    if (!drop_rgba_frames(env.state, id)) return Json(nullptr);
    std::cout << "[HotReload] Cleared RGBA cache for document: " << id << std::endl;
    return Json(nullptr);
}

CommandResult get_page_image_bytes(CommandEnv& env, std::string id, std::int32_t page_number, float zoom) {
    auto doc = document_of(env, id);
    if (!doc) return app_failure(doc.error());
    auto png = (*doc)->render_page_png(page_number, zoom);
    if (!png) return app_failure(png.error());
    Json bytes = Json::array();
    // One JSON number per byte, so the PNG signature begins 137, 80, 78, 71.
    for (const std::uint8_t b : *png) bytes.push_back(b);
    return bytes;
}

}  // namespace brev::commands
