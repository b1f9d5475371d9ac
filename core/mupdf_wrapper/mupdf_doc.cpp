/*
 * Opens documents through the MuPDF bridge and renders their pages and tiles to RGBA or PNG.
 * Opening runs in fixed steps (context, path check, document, page count), and the failed step
 * decides the error text. The RGBA renders all end in one template that borrows a cloned context
 * and the page's list under the handle's lock, draws unlocked into a vector the bridge grows by
 * callback, then returns the clone to a pool with its own mutex. PNG renders and page bounds stay
 * under the handle's lock from start to end.
 */
#include "mupdf_wrapper/mupdf_doc.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <iostream>

#include "bridge/bridge_render.h"

namespace brev {

namespace {

std::shared_ptr<ContextHolder> new_context() {
    ContextHolder* raw = mupdf_new_context();
    if (raw == nullptr) return nullptr;
    // The deleter frees the context when the last handle sharing it goes, so no handle drops it by
    // hand.
    return std::shared_ptr<ContextHolder>(raw, mupdf_drop_context);
}

std::string code_text(std::int32_t code) { return std::to_string(code); }

// Owns a block the bridge returned until the copy is made.
struct BridgeBlock {
    void* ptr;
    ~BridgeBlock() { mupdf_free_text(ptr); }
};

// Words a render failure: what "Failed to render page ", page 3 and suffix " to RGBA" give "Failed
// to render page 3 to RGBA (error code: ...)". The too-large code gets a fixed text without page
// or code.
AppError render_error(std::int32_t code, std::int32_t page, const char* what, const char* suffix) {
    if (code == BRIDGE_ERR_TOO_LARGE) return AppError::pdf_operation("tile too large");
    return AppError::pdf_operation(std::string(what) + std::to_string(page) + suffix +
                                   " (error code: " + code_text(code) + ")");
}

// A frame is tens of megabytes, filled once and then kept: huge pages spare
// most of the page faults of its first touch. Only advice; refusal is fine.
void advise_huge_pages(const std::uint8_t* block, std::size_t n) {
    constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
    // The start is rounded up and the end down to 2 MiB, so the advice never reaches memory
    // outside the block. A 10 MiB block at address 3 MiB is advised from 4 to 12 MiB.
    const auto start = (reinterpret_cast<std::uintptr_t>(block) + kHuge - 1) & ~(kHuge - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(block) + n) & ~(kHuge - 1);
    // A block that spans no whole aligned 2 MiB unit leaves end at or below start; without this
    // test the unsigned difference could wrap.
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

// Hands the bridge room in a vector, already white; a failed allocation
// answers NULL, since no exception may cross the bridge.
std::uint8_t* grow_vector(void* opaque, std::size_t n) {
    auto* bytes = static_cast<std::vector<std::uint8_t>*>(opaque);
    try {
        // Reserving allocates without writing, so the advice arrives before assign touches the
        // pages. Assign then fits the capacity and does not move the block.
        bytes->reserve(n);
        advise_huge_pages(bytes->data(), n);
        bytes->assign(n, 255);
    } catch (...) {
        return nullptr;
    }
    return bytes->data();
}

// Keeps the offset small enough to be passed to the bridge as a 32-bit headroom.
constexpr std::int32_t kMaxOffset = 4096;

// Moves the buffer without copying. RgbaImage has no offset field, so this is right only for a
// render made with offset 0, where the pixels start at the first byte.
RgbaImage as_image(OffsetRgba&& r) {
    RgbaImage image;
    image.pixels = std::move(r.bytes);
    image.width = r.width;
    image.height = r.height;
    image.stride = r.stride;
    return image;
}

struct RgbaOuts {
    std::int32_t w = 0, h = 0, stride = 0, err = 0;
};

// The page's list, given back on the thread that drew it.
struct KeptList {
    ContextHolder* worker;
    BridgePageList* list;
    ~KeptList() { mupdf_drop_page_list(worker, list); }
};

AppResult<std::vector<std::uint8_t>> adopt_png(std::uint8_t* bytes, std::int32_t size) {
    // Takes ownership before the copy, so the block is freed even when allocating the vector
    // throws.
    BridgeBlock block{bytes};
    return std::vector<std::uint8_t>(bytes, bytes + size);
}

}  // namespace

MuPdfInner::~MuPdfInner() {
    // This body runs before the members are destroyed, so the context is still alive while its
    // document closes.
    if (doc != nullptr) mupdf_close_document(ctx.get(), doc);
}

MuPdfDoc::MuPdfDoc(std::string path, std::shared_ptr<ContextHolder> ctx, BridgeDocument* doc, std::int32_t page_count)
    : path_(std::move(path)), inner_(std::move(ctx), doc), page_count_(page_count) {}

// Members go in reverse order of declaration: the idle clones are dropped first, then the inner
// value closes the document and lets go of its share of the context.
MuPdfDoc::~MuPdfDoc() {
    if (source_fd_ >= 0) ::close(source_fd_);
    // Nobody else can hold the lock any more; the inner value closes its
    // document when it is destroyed, poisoned or not.
    if (inner_.poisoned()) std::cerr << "MuPdfInner mutex poisoned during drop; attempting cleanup" << std::endl;
}

Expected<std::unique_ptr<MuPdfDoc>, OpenFailure> MuPdfDoc::open_document(const std::string& path) {
    auto ctx = new_context();
    if (!ctx) return fail(OpenFailure{OpenFailure::Step::Context});
    // Checked before c_str() is used, since the bridge would read a path with a NUL inside only up
    // to that NUL.
    if (nul_byte_error(path)) return fail(OpenFailure{OpenFailure::Step::Path});
    std::int32_t err = 0;
    BridgeDocument* doc = mupdf_open_document(ctx.get(), path.c_str(), &err);
    if (doc == nullptr) return fail(OpenFailure{OpenFailure::Step::Document, err});
    const std::int32_t pages = mupdf_count_pages(ctx.get(), doc);
    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<MuPdfDoc> handle(new MuPdfDoc(path, std::move(ctx), doc, pages));
    // Failure here does not fail the open: the descriptor is then -1, which the destructor skips.
    // O_NONBLOCK keeps a FIFO at the path from stalling the call, and O_CLOEXEC keeps the
    // descriptor out of programs executed later.
    handle->source_fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    return handle;
}

AppResult<std::unique_ptr<MuPdfDoc>> MuPdfDoc::open(const std::string& path) {
    auto opened = open_document(path);
    if (opened) return std::move(*opened);
    switch (opened.error().step) {
        case OpenFailure::Step::Context: return fail(AppError::internal("Failed to create MuPDF context"));
        // Runs the same check again to get its error; it failed on this path before, so there is a
        // value to dereference.
        case OpenFailure::Step::Path: return fail(*nul_byte_error(path));
        case OpenFailure::Step::Document: break;
    }
    return fail(
        AppError::pdf_operation("Failed to open document (error code: " + code_text(opened.error().code) + ")"));
}

AppResult<PageBounds> MuPdfDoc::page_bounds(std::int32_t page) {
    return with_bridge([&](ContextHolder* ctx, BridgeDocument* doc) -> AppResult<PageBounds> {
        PageBounds b;
        if (mupdf_page_bounds(ctx, doc, page, &b.x0, &b.y0, &b.x1, &b.y1) != 1)
            return fail(AppError::pdf_operation("Failed to get bounds for page " + std::to_string(page)));
        return b;
    });
}

void MuPdfDoc::ContextDrop::operator()(ContextHolder* holder) const { mupdf_drop_context(holder); }

// The pool mutex covers just the pop. Cloning happens after it is released, but still under the
// handle's lock, which the caller holds.
MuPdfDoc::WorkerContext MuPdfDoc::take_worker(ContextHolder* ctx) {
    {
        std::lock_guard lock(workers_mutex_);
        if (!idle_workers_.empty()) {
            WorkerContext worker = std::move(idle_workers_.back());
            idle_workers_.pop_back();
            return worker;
        }
    }
    return WorkerContext(mupdf_clone_context(ctx));
}

// When the vector cannot grow, the worker is still owned here and its deleter drops the context.
void MuPdfDoc::give_back(WorkerContext worker) {
    std::lock_guard lock(workers_mutex_);
    try {
        idle_workers_.push_back(std::move(worker));
    } catch (...) {
        // Not kept: the next render clones again.
    }
}

template <class Draw>
AppResult<OffsetRgba> MuPdfDoc::render_rgba_behind(std::size_t offset, std::int32_t page, const char* what,
                                                   Draw&& draw) {
    if (offset > kMaxOffset) return fail(AppError::internal("pixel offset too large"));
    // Declared outside the lambda so that the clone and the list outlive the lock.
    WorkerContext worker;
    BridgePageList* kept = nullptr;
    auto taken = with_bridge([&](ContextHolder* ctx, BridgeDocument* doc) -> AppResult<void> {
        std::int32_t err = 0;
        worker = take_worker(ctx);
        if (worker) kept = mupdf_keep_page_list(ctx, doc, page, &err);
        // One test covers both failures: no clone, where err is still 0 and the general render
        // code stands in, and no list, where the bridge's own code is used if it set one.
        if (kept == nullptr) return fail(render_error(err == 0 ? BRIDGE_ERR_RENDER : err, page, what, " to RGBA"));
        return {};
    });
    if (!taken) {
        // A clone taken before the list failed goes back to the pool. After a poisoned lock the
        // lambda never ran, so there is none.
        if (worker) give_back(std::move(worker));
        return fail(std::move(taken).error());
    }
    OffsetRgba out;
    out.offset = offset;
    const BridgePixelSink sink{grow_vector, &out.bytes, 1};
    RgbaOuts o;
    const std::uint8_t* drawn = nullptr;
    {
        // This scope drops the list before the worker is given back; otherwise another render
        // could take the same context while it is still being used to drop the list.
        const KeptList list{worker.get(), kept};
        drawn = draw(worker.get(), kept, &sink, static_cast<std::int32_t>(offset), o);
    }
    give_back(std::move(worker));
    // Tested after the worker is back in the pool, so a failed draw does not cost the clone. The
    // partly filled buffer is discarded with `out`.
    if (drawn == nullptr) return fail(render_error(o.err, page, what, " to RGBA"));
    out.width = static_cast<std::uint32_t>(o.w);
    out.height = static_cast<std::uint32_t>(o.h);
    out.stride = static_cast<std::uint32_t>(o.stride);
    return out;
}

AppResult<OffsetRgba> MuPdfDoc::render_page_rgba_behind(std::size_t offset, std::int32_t page, float zoom) {
    return render_rgba_behind(offset, page, "Failed to render page ",
                              [&](ContextHolder* worker, const BridgePageList* list, const BridgePixelSink* sink,
                                  std::int32_t headroom, RgbaOuts& o) {
                                  // The lambda's references to zoom and the outs are good because
                                  // the draw finishes before render_rgba_behind returns.
                                  return mupdf_draw_page_rgba_into(worker, list, zoom, sink, headroom, &o.w, &o.h,
                                                                   &o.stride, &o.err);
                              });
}

AppResult<OffsetRgba> MuPdfDoc::render_tile_rgba_behind(std::size_t offset, std::int32_t page, float zoom, float x,
                                                        float y, float w, float h) {
    // Refused before the document is touched, as the one-call render does.
    if (const std::int32_t code = mupdf_check_tile_size(zoom, w, h); code != BRIDGE_OK)
        return fail(render_error(code, page, "Failed to render tile for page ", " to RGBA"));
    return render_rgba_behind(offset, page, "Failed to render tile for page ",
                              [&](ContextHolder* worker, const BridgePageList* list, const BridgePixelSink* sink,
                                  std::int32_t headroom, RgbaOuts& o) {
                                  return mupdf_draw_tile_rgba_into(worker, list, zoom, x, y, w, h, sink, headroom, &o.w,
                                                                   &o.h, &o.stride, &o.err);
                              });
}

AppResult<RgbaImage> MuPdfDoc::render_page_rgba(std::int32_t page, float zoom) {
    // Offset 0 puts the pixels at the front of the buffer, as as_image needs.
    auto r = render_page_rgba_behind(0, page, zoom);
    if (!r) return fail(std::move(r).error());
    return as_image(std::move(*r));
}

AppResult<RgbaImage> MuPdfDoc::render_tile_rgba(std::int32_t page, float zoom, float x, float y, float w, float h) {
    auto r = render_tile_rgba_behind(0, page, zoom, x, y, w, h);
    if (!r) return fail(std::move(r).error());
    return as_image(std::move(*r));
}

AppResult<std::vector<std::uint8_t>> MuPdfDoc::render_page_png(std::int32_t page, float zoom) {
    return with_bridge([&](ContextHolder* ctx, BridgeDocument* doc) -> AppResult<std::vector<std::uint8_t>> {
        std::int32_t size = 0, err = 0;
        // Renders on the handle's own context, not a clone, so the lock is held through drawing
        // and encoding and other bridge calls on this handle wait.
        std::uint8_t* png = mupdf_render_page_png(ctx, doc, page, zoom, &size, &err);
        if (png == nullptr) return fail(render_error(err, page, "Failed to render page ", ""));
        return adopt_png(png, size);
    });
}

AppResult<std::vector<std::uint8_t>> MuPdfDoc::render_tile_png(std::int32_t page, float zoom, float x, float y, float w,
                                                               float h) {
    return with_bridge([&](ContextHolder* ctx, BridgeDocument* doc) -> AppResult<std::vector<std::uint8_t>> {
        std::int32_t size = 0, err = 0;
        std::uint8_t* png = mupdf_render_tile_png(ctx, doc, page, zoom, x, y, w, h, &size, &err);
        // A null block is turned away here because adopt_png builds its vector straight from the
        // pointer and size.
        if (png == nullptr) return fail(render_error(err, page, "Failed to render tile for page ", ""));
        return adopt_png(png, size);
    });
}

}  // namespace brev
