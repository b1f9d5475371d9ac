#pragma once
// The core's handle on one open document. It owns a bridge document and a
// share of the MuPDF context it was opened into, serialises every bridge call
// on its document with a lock of its own, copies what the bridge returns into
// owned values and turns bridge failures into AppError with fixed texts.
//
// The RGBA renders hold that lock only while they take the page's display
// list (built once, on the first render of the page); they draw it after
// letting the lock go, each on a clone of the context of its own, so renders
// of one document run in parallel.
//
// A document stays with the context that opened it. Siblings (documents
// opened into another handle's context, to copy pages between them) share
// the context through shared ownership, so whichever handle is dropped last
// frees it. A handle and its siblings must still be used from one task at a
// time: their separate locks do not serialise them against each other.
//
// Methods implemented outside mupdf_doc.cpp (the text methods) make their
// bridge calls through with_bridge, which holds the lock for the whole call.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "bridge/bridge_document.h"
#include "bridge/bridge_pdf_write.h"
#include "bridge/bridge_text.h"
#include "common/app_error.hpp"
#include "common/json_text.hpp"
#include "common/lru_cache.hpp"
#include "common/poison_lock.hpp"
#include "recognition/scan_image.hpp"
#include "recognition/tesseract_engine.hpp"

namespace brev {

// Rendered pixels: `stride` * `height` bytes, rows top first, RGBA with
// alpha 255.
struct RgbaImage {
    std::vector<std::uint8_t> pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t stride = 0;
};

// Rendered pixels behind `offset` leading bytes that the caller fills in
// (a frame header), so wrapping them needs no copy of the pixels.
struct OffsetRgba {
    std::vector<std::uint8_t> bytes;
    std::size_t offset = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t stride = 0;
};

// Page bounds in points, page space.
struct PageBounds {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// One bookmark of the flattened outline; no page when it leads nowhere in
// the document.
struct OutlineEntry {
    std::string title;
    std::optional<std::int32_t> page_idx;
};
// {"title": ..., "page_idx": n | null}; defined beside the text methods.
Json to_json(const OutlineEntry& entry);

// One search hit as four corners [x, y].
struct Quad {
    std::array<float, 2> ul{}, ur{}, lr{}, ll{};
};
// {"ul": [x, y], "ur": ..., "lr": ..., "ll": ...}; defined beside the text methods.
Json to_json(const Quad& quad);

// How a search reads the pages that have no text layer: the characters
// that ingestion kept for them when it has, else one engine for the pages
// of the search, made when a page first needs it.
struct ScanSearch {
    recognition::LazyEngine engine;
    // Ingestion's characters of a scanned page; none when it has none.
    std::function<std::optional<std::vector<PageCharBox>>(std::int32_t page)> ingested;
    // How far the recognition of a page has come, 0 to 100.
    std::function<void(std::int32_t page, int percent)> progress;
};

// Why no handle was made, for callers that word the failure themselves.
struct OpenFailure {
    enum class Step { Context, Path, Document };
    Step step = Step::Document;
    std::int32_t code = 0;  // the bridge's error code when the document did not open
};

// Draws on one page of a PDF being written. A plain pair: the overlay is
// finished and freed only by mupdf_end_overlay, called once by its user
// before the handle it was begun on is dropped. No lock is taken.
struct PdfOverlay {
    ContextHolder* ctx = nullptr;
    PageOverlay* overlay = nullptr;

    // Width in points as the bridge measures it; a NUL in the text passes
    // as U+FFFD. Negative or non-finite widths count as 0.
    float measure_text(std::string_view text, float size) const;
    // Text that cannot be drawn is left out.
    void draw_text(float x, float y, std::string_view text, float size, float r, float g, float b) const;
    // Filled or stroked; a rectangle that cannot be drawn is left out.
    void draw_rect(float x, float y, float w, float h, float line_width, const std::array<float, 3>& rgb, float alpha,
                   bool fill) const;
    // Compressed samples placed beneath the other drawing (see
    // mupdf_overlay_stamp); the bridge's code, 0 on success.
    std::int32_t stamp(std::int32_t width, std::int32_t height, const std::vector<std::uint8_t>& rgb,
                       const std::vector<std::uint8_t>& alpha, float x, float y, float w, float h) const;
};

// The context and document behind the handle's lock. Closing the document
// happens here, so a handle whose lock was poisoned is still cleaned up.
struct MuPdfInner {
    std::shared_ptr<ContextHolder> ctx;
    BridgeDocument* doc = nullptr;

    MuPdfInner(std::shared_ptr<ContextHolder> c, BridgeDocument* d) : ctx(std::move(c)), doc(d) {}
    MuPdfInner(const MuPdfInner&) = delete;
    MuPdfInner& operator=(const MuPdfInner&) = delete;
    ~MuPdfInner();
};

class MuPdfDoc {
public:
    // A handle with a context of its own.
    static AppResult<std::unique_ptr<MuPdfDoc>> open(const std::string& path);
    // The same, failing with the step that failed instead of a fixed text.
    static Expected<std::unique_ptr<MuPdfDoc>, OpenFailure> open_document(const std::string& path);
    // A handle on a new, empty PDF with a context of its own; empty path.
    static AppResult<std::unique_ptr<MuPdfDoc>> create_pdf();
    // The document at `path` opened into this handle's context.
    AppResult<std::unique_ptr<MuPdfDoc>> open_sibling_doc(const std::string& path);

    ~MuPdfDoc();
    MuPdfDoc(const MuPdfDoc&) = delete;
    MuPdfDoc& operator=(const MuPdfDoc&) = delete;

    // The path as the caller passed it (canonical for the interface's documents).
    const std::string& path() const { return path_; }
    // The file the document was opened from, held open so that its bytes stay
    // readable after the file is deleted (a project save may need them); -1
    // for a new PDF or when the file could not be held.
    int source_fd() const { return source_fd_; }
    // The page count read when the handle was made; pages copied in later
    // do not change it.
    std::int32_t page_count() const { return page_count_; }

    AppResult<PageBounds> page_bounds(std::int32_t page);
    AppResult<RgbaImage> render_page_rgba(std::int32_t page, float zoom);
    AppResult<RgbaImage> render_tile_rgba(std::int32_t page, float zoom, float x, float y, float w, float h);
    // The same renders with `offset` free bytes before the pixels.
    AppResult<OffsetRgba> render_page_rgba_behind(std::size_t offset, std::int32_t page, float zoom);
    AppResult<OffsetRgba> render_tile_rgba_behind(std::size_t offset, std::int32_t page, float zoom, float x, float y,
                                                  float w, float h);
    AppResult<std::vector<std::uint8_t>> render_page_png(std::int32_t page, float zoom);
    AppResult<std::vector<std::uint8_t>> render_tile_png(std::int32_t page, float zoom, float x, float y, float w,
                                                         float h);
    // The whole page in gray for recognition at `ppi`, its longer side capped
    // at `max_side` pixels; null when it could not be rendered. The raster
    // holds no MuPDF object, so another thread may read it.
    AppResult<recognition::OwnedScan> render_scan(std::int32_t page, float ppi, std::int32_t max_side);

    // Text methods (mupdf_doc_text.cpp). Each fails only on a poisoned lock.
    AppResult<std::string> page_text(std::int32_t page);
    // The text layer under the rectangle; when it has none, the rectangle
    // recognised on a private copy at the resolution of its scan.
    AppResult<std::string> extract_text_in_region(std::int32_t page, float x, float y, float w, float h);
    AppResult<std::vector<OutlineEntry>> get_outline();
    // The document's value under a MuPDF metadata key ("format",
    // "info:Title", ...); nothing when it has none.
    AppResult<std::optional<std::string>> metadata(const char* key);
    // A page without text takes what ingestion read of it, else it is
    // recognised first, without holding the handle's lock for more than
    // reading the text layer (renders of the document go on meanwhile).
    // What was read is kept for the page's next search.
    AppResult<std::vector<Quad>> search_page_text(std::int32_t page, const std::string& query,
                                                  ScanSearch* scan = nullptr);

    // PDF writing.
    AppResult<PdfOverlay> begin_overlay(std::int32_t page);
    // Appends page `page` of `source` to this document. The two must share a
    // context (one opened as the other's sibling) and be different handles.
    AppResult<void> copy_page(MuPdfDoc& source, std::int32_t page);
    // Appends the listed pages of `source` in order, each object they reach
    // copied once however often its page is listed.
    AppResult<void> copy_pages(MuPdfDoc& source, const std::vector<std::int32_t>& pages);
    AppResult<void> save_pdf(const std::string& path);

    // Runs fn(ctx, doc) under the handle's lock; fn returns an AppResult.
    // The lock is held for the whole of fn: a render belongs in it only as
    // far as it touches the document.
    // A poisoned lock answers StateLock without calling fn; an exception out
    // of fn poisons the lock for good.
    template <class F>
    auto with_bridge(F&& fn) -> std::invoke_result_t<F, ContextHolder*, BridgeDocument*> {
        auto guard = inner_.lock();
        if (!guard) return fail(AppError::state_lock());
        return fn((*guard)->ctx.get(), (*guard)->doc);
    }

private:
    using PageChars = std::vector<PageCharBox>;
    // Recognition takes seconds a page; searches of the pages read last cost
    // what a text layer costs.
    static constexpr std::size_t kRecognisedPages = 32;

    // Runs copy(ctx, dst, src, &err) with both handles locked, once they are
    // known to share a context; copy answers the bridge's 1 or 0.
    template <class F>
    AppResult<void> with_source(MuPdfDoc& source, F&& copy);
    MuPdfDoc(std::string path, std::shared_ptr<ContextHolder> ctx, BridgeDocument* doc, std::int32_t page_count);
    // The page's characters: its text layer, else what recognition read.
    AppResult<std::shared_ptr<const PageChars>> page_chars(std::int32_t page, ScanSearch* scan);
    // Another handle on the document's file, for work that would hold this
    // handle's lock for seconds (recognition), so that renders of the
    // document never wait for it; null when none opens (then this handle
    // does the work).
    std::unique_ptr<MuPdfDoc> private_copy() const;
    // The page or an area of it (clipped to the page) rendered for
    // recognition on a private copy, at `ppi`, or when `ppi` is 0 at the
    // resolution of the page's scan; null when it cannot be rendered.
    recognition::OwnedScan scan_on_copy(std::int32_t page, const float* area, float ppi);

    struct ContextDrop {
        void operator()(ContextHolder* holder) const;
    };
    using WorkerContext = std::unique_ptr<ContextHolder, ContextDrop>;
    // An idle clone of the handle's context, or a new one cloned from `ctx`
    // (call under the lock, the clone reads the context); null when none can be made.
    WorkerContext take_worker(ContextHolder* ctx);
    void give_back(WorkerContext worker);
    // An RGBA render: the page's list kept under the lock, then `draw`n
    // (worker, list, sink, headroom, outs) outside it.
    template <class Draw>
    AppResult<OffsetRgba> render_rgba_behind(std::size_t offset, std::int32_t page, const char* what, Draw&& draw);

    std::string path_;
    int source_fd_ = -1;
    PoisonMutex<MuPdfInner> inner_;
    // Clones of the context, one per render under way at most, kept for the next.
    std::mutex workers_mutex_;
    std::vector<WorkerContext> idle_workers_;
    std::int32_t page_count_ = 0;
    std::mutex recognised_mutex_;
    LruCache<std::int32_t, std::shared_ptr<const PageChars>> recognised_{kRecognisedPages};
};

}  // namespace brev
