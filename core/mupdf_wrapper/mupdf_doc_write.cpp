// Handles for writing PDFs: new documents, siblings, page copy, overlays, saving.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>

#include "common/files.hpp"
#include "common/noted_temps.hpp"
#include "mupdf_wrapper/mupdf_doc.hpp"

namespace brev {

namespace {

// NUL characters become U+FFFD so the whole text passes as one C string.
std::string without_nul(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // A NUL grows from one byte to three, so the result can be longer than the input: "a\0b" goes
    // in as 3 bytes and comes out as 5. The reserve above is a starting size, not a limit.
    for (char c : text) {
        if (c == '\0')
            out += "\xEF\xBF\xBD";
        else
            out.push_back(c);
    }
    return out;
}

// Empty on success, else the system's text.
std::string sync_file(const std::string& path) {
    // The bridge saves by path and hands back no descriptor, so the file is opened again for the
    // sync. fsync works on the file itself, so a read-only descriptor will do.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno_text(errno);
    // The error text is taken before close(), which may overwrite errno.
    const std::string failed = ::fsync(fd) == 0 ? std::string() : errno_text(errno);
    ::close(fd);
    return failed;
}

// Writes the document to `temp`, syncs it and renames it to `path`; the
// cause of the step that failed, empty on success.
std::string place_saved_pdf(ContextHolder* ctx, BridgeDocument* doc, const std::string& temp, const std::string& path) {
    // Starts empty, so a bridge failure that leaves no text can be told apart and gets the general
    // wording.
    char why[512] = "";
    if (mupdf_save_pdf(ctx, doc, temp.c_str(), why, sizeof why) != 0) return why[0] != '\0' ? why : "cannot write";
    // The sync must come before the rename. The other way round, a power loss could leave `path`
    // naming a file whose bytes had not reached the disk.
    if (std::string failed = sync_file(temp); !failed.empty()) return failed;
    if (std::rename(temp.c_str(), path.c_str()) != 0) return errno_text(errno);
    return {};
}

}  // namespace

AppResult<std::unique_ptr<MuPdfDoc>> MuPdfDoc::create_pdf() {
    ContextHolder* raw = mupdf_new_context();
    if (raw == nullptr) return fail(AppError::internal("Failed context"));
    // The shared pointer takes the context before anything else can fail, so the error return
    // below drops it too.
    std::shared_ptr<ContextHolder> ctx(raw, mupdf_drop_context);
    std::int32_t err = 0;
    BridgeDocument* doc = mupdf_create_pdf(ctx.get(), &err);
    if (doc == nullptr) return fail(AppError::pdf_operation("Failed to create PDF (ec: " + std::to_string(err) + ")"));
    // A new PDF has no file behind it and no pages yet, hence the empty path and the count of 0.
    return std::unique_ptr<MuPdfDoc>(new MuPdfDoc(std::string(), std::move(ctx), doc, 0));
}

// Opens `path` in this handle's own context, which is what with_source() demands of two documents
// before it copies between them. Both handles share ownership of the context, so it lives until
// the last of them lets go.
AppResult<std::unique_ptr<MuPdfDoc>> MuPdfDoc::open_sibling_doc(const std::string& path) {
    auto guard = inner_.lock();
    if (!guard) return fail(AppError::state_lock());
    // c_str() would end at the first NUL, and a different, shorter path would be opened.
    if (auto e = nul_byte_error(path)) return fail(*e);
    std::shared_ptr<ContextHolder> ctx = (*guard)->ctx;
    std::int32_t err = 0;
    BridgeDocument* doc = mupdf_open_document(ctx.get(), path.c_str(), &err);
    if (doc == nullptr)
        return fail(AppError::pdf_operation("Failed to open sibling doc (ec: " + std::to_string(err) + ")"));
    const std::int32_t pages = mupdf_count_pages(ctx.get(), doc);
    return std::unique_ptr<MuPdfDoc>(new MuPdfDoc(path, std::move(ctx), doc, pages));
}

// Runs `copy` with both handles locked and turns its result into an AppResult. `copy` must return
// nonzero on success and 0 on failure, the reverse of mupdf_save_pdf; on failure its code in `err`
// goes into the message.
template <class F>
AppResult<void> MuPdfDoc::with_source(MuPdfDoc& source, F&& copy) {
    // Tested before any locking, since one handle passed twice would have its lock requested twice
    // by the same thread.
    if (&source == this)
        return fail(AppError::pdf_operation("Failed to copy page: source and destination are one handle"));
    // The source first, always: see PdfExport.
    auto src = source.inner_.lock();
    if (!src) return fail(AppError::state_lock());
    auto dst = inner_.lock();
    if (!dst) return fail(AppError::state_lock());
    // Grafting across contexts would mix MuPDF objects of two contexts.
    if ((*dst)->ctx != (*src)->ctx)
        return fail(AppError::pdf_operation("Failed to copy page: the documents do not share a context"));
    std::int32_t err = 0;
    if (copy((*dst)->ctx.get(), (*dst)->doc, (*src)->doc, &err) == 0)
        return fail(AppError::pdf_operation("Failed to copy page (ec: " + std::to_string(err) + ")"));
    return {};
}

AppResult<void> MuPdfDoc::copy_page(MuPdfDoc& source, std::int32_t page) {
    return with_source(source, [&](ContextHolder* ctx, BridgeDocument* dst, BridgeDocument* src, std::int32_t* err) {
        return mupdf_copy_page(ctx, dst, src, page, err);
    });
}

// Hands the whole list to the bridge in one call, so both locks are taken once and not page by
// page.
AppResult<void> MuPdfDoc::copy_pages(MuPdfDoc& source, const std::vector<std::int32_t>& pages) {
    // The bridge takes the count as a 32-bit signed number; a longer list would change its value
    // in the cast below.
    if (pages.size() > static_cast<std::size_t>(INT32_MAX))
        return fail(AppError::pdf_operation("Failed to copy pages: the list is too long"));
    return with_source(source, [&](ContextHolder* ctx, BridgeDocument* dst, BridgeDocument* src, std::int32_t* err) {
        return mupdf_copy_pages(ctx, dst, src, pages.data(), static_cast<std::int32_t>(pages.size()), err);
    });
}

AppResult<PdfOverlay> MuPdfDoc::begin_overlay(std::int32_t page) {
    return with_bridge([&](ContextHolder* ctx, BridgeDocument* doc) -> AppResult<PdfOverlay> {
        std::int32_t err = 0;
        PageOverlay* ov = mupdf_begin_overlay(ctx, doc, page, &err);
        if (ov == nullptr)
            return fail(AppError::pdf_operation("Failed to begin overlay (ec: " + std::to_string(err) + ")"));
        // The result holds bare pointers and does not end the overlay when it goes out of scope.
        // Whoever receives it must see to that, as ExportOverlay does, and must keep the document
        // alive meanwhile.
        return PdfOverlay{ctx, ov};
    });
}

// Written to a temporary sibling and renamed into place, so a failed save
// never leaves a damaged file where a good one stood and a document open on
// the old file keeps reading the old bytes.
AppResult<void> MuPdfDoc::save_pdf(const std::string& path) {
    if (auto e = nul_byte_error(path)) return fail(*e);
    return with_bridge([&](ContextHolder* ctx, BridgeDocument* doc) -> AppResult<void> {
        // Noted while it exists, so that a start after a crash removes it.
        const auto temp = create_noted_temp_sibling(path);
        if (!temp) return fail(AppError::pdf_operation("Failed to save PDF to " + path + ": " + temp.error()));
        // The temporary file is a sibling of `path`, so the rename stays within one directory and
        // replaces the old file in a single step.
        const std::string failed = place_saved_pdf(ctx, doc, temp->path.string(), path);
        // After a successful rename the temporary name is gone, so there is something to remove
        // only when a step failed.
        if (!failed.empty()) std::remove(temp->path.c_str());
        // The note goes last in both outcomes. Dropped earlier, a crash in between could leave a
        // temporary file that no note mentions.
        drop_temp_note(temp->note);
        if (failed.empty()) return {};
        return fail(AppError::pdf_operation("Failed to save PDF to " + path + ": " + failed));
    });
}

float PdfOverlay::measure_text(std::string_view text, float size) const {
    // The same replacement as in draw_text(), so the width is that of the text which will be
    // drawn.
    const std::string safe = without_nul(text);
    const float width = mupdf_measure_text(ctx, overlay, safe.c_str(), size);
    // NaN, infinity and negative widths all become 0, so callers can do layout sums without
    // testing the result.
    return std::isfinite(width) && width > 0 ? width : 0.0f;
}

void PdfOverlay::draw_text(float x, float y, std::string_view text, float size, float r, float g, float b) const {
    const std::string safe = without_nul(text);
    mupdf_overlay_text(ctx, overlay, x, y, safe.c_str(), size, r, g, b);
}

void PdfOverlay::draw_rect(float x, float y, float w, float h, float line_width, const std::array<float, 3>& rgb,
                           float alpha, bool fill) const {
    mupdf_overlay_rect(ctx, overlay, x, y, w, h, line_width, rgb[0], rgb[1], rgb[2], alpha, fill ? 1 : 0);
}

std::int32_t PdfOverlay::stamp(std::int32_t width, std::int32_t height, const std::vector<std::uint8_t>& rgb,
                               const std::vector<std::uint8_t>& alpha, float x, float y, float w, float h) const {
    // The buffers travel with their lengths beside the pixel dimensions, and the bridge's code is
    // returned as it is for the caller to test.
    return mupdf_overlay_stamp(ctx, overlay, width, height, rgb.data(), rgb.size(), alpha.data(), alpha.size(), x, y, w,
                               h);
}

}  // namespace brev
