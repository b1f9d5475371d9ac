#pragma once
// PDFs and images with known text, written by MuPDF, for the text, search,
// OCR and ingestion tests and benchmarks. Header only, so that benchmark
// programs can use it too.
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace brev::testing {

// Text drawn from (x, baseline) in page space (points, y down), DejaVu Sans.
struct TextRun {
    std::string text;
    float x = 72;
    float baseline = 72;
    float size = 12;
};

struct FixturePage {
    float width = 612;
    float height = 792;
    std::vector<TextRun> text;     // vector text with a text layer
    std::vector<TextRun> scanned;  // drawn into one page-sized image: no text layer
};

// One bookmark; no title when `title` is empty; `uri` "#page=N" (one-based)
// or an address outside the document.
struct FixtureBookmark {
    std::optional<std::string> title;
    std::string uri;
    std::vector<FixtureBookmark> children;
};

inline constexpr const char* kFixtureFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

namespace text_fixture_detail {

inline constexpr float kScanPpi = 200.0f;

// Every MuPDF call below runs inside fz_try with plain C locals only, so a
// MuPDF error never jumps over a C++ destructor.
struct Context {
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    Context() {
        if (!ctx) throw std::runtime_error("cannot create MuPDF context");
        fz_register_document_handlers(ctx);
    }
    ~Context() { fz_drop_context(ctx); }
};

// The run in black, turned counter-clockwise `quarter_turns` times about
// its start on the baseline.
inline void show_run(fz_context* ctx, fz_device* dev, fz_font* font, const TextRun& run, fz_matrix ctm,
                     int quarter_turns = 0) {
    const float black[3] = {0, 0, 0};
    fz_text* text = fz_new_text(ctx);
    fz_try(ctx) {
        fz_matrix trm = fz_concat(fz_make_matrix(run.size, 0, 0, -run.size, 0, 0), fz_rotate(-90.0f * quarter_turns));
        trm.e = run.x, trm.f = run.baseline;
        fz_show_string(ctx, text, font, trm, run.text.c_str(), 0, 0, FZ_BIDI_LTR, FZ_LANG_UNSET);
        fz_fill_text(ctx, dev, text, ctm, fz_device_rgb(ctx), black, 1, fz_default_color_params);
    }
    fz_always(ctx) fz_drop_text(ctx, text);
    fz_catch(ctx) fz_rethrow(ctx);
}

inline void show_runs(fz_context* ctx, fz_device* dev, fz_font* font, const TextRun* runs, std::size_t n,
                      fz_matrix ctm) {
    for (std::size_t i = 0; i < n; ++i) show_run(ctx, dev, font, runs[i], ctm);
}

// The runs drawn black on white into an RGB pixmap of w x h pixels, with
// `scale` pixels per run unit.
inline fz_pixmap* draw_runs(fz_context* ctx, fz_font* font, int w, int h, float scale, const TextRun* runs,
                            std::size_t n) {
    fz_pixmap* pix = fz_new_pixmap(ctx, fz_device_rgb(ctx), w, h, nullptr, 0);
    fz_device* volatile dev = nullptr;
    fz_try(ctx) {
        fz_clear_pixmap_with_value(ctx, pix, 255);
        dev = fz_new_draw_device(ctx, fz_identity, pix);
        show_runs(ctx, dev, font, runs, n, fz_scale(scale, scale));
        fz_close_device(ctx, dev);
    }
    fz_always(ctx) fz_drop_device(ctx, dev);
    fz_catch(ctx) {
        fz_drop_pixmap(ctx, pix);
        fz_rethrow(ctx);
    }
    return pix;
}

// The image over the whole page of `width` x `height` points, then dropped.
inline void cover_page(fz_context* ctx, fz_device* dev, fz_image* image, float width, float height) {
    fz_try(ctx) fz_fill_image(ctx, dev, image, fz_make_matrix(width, 0, 0, height, 0, 0), 1, fz_default_color_params);
    fz_always(ctx) fz_drop_image(ctx, image);
    fz_catch(ctx) fz_rethrow(ctx);
}

inline void show_scan(fz_context* ctx, fz_device* dev, fz_font* font, const FixturePage& page) {
    const float scale = kScanPpi / 72.0f;
    fz_pixmap* pix = draw_runs(ctx, font, static_cast<int>(page.width * scale), static_cast<int>(page.height * scale),
                               scale, page.scanned.data(), page.scanned.size());
    fz_image* volatile image = nullptr;
    fz_try(ctx) image = fz_new_image_from_pixmap(ctx, pix, nullptr);
    fz_always(ctx) fz_drop_pixmap(ctx, pix);
    fz_catch(ctx) fz_rethrow(ctx);
    cover_page(ctx, dev, image, page.width, page.height);
}

// Inserts the bookmarks at the iterator's position, children below each.
inline void insert_bookmarks(fz_context* ctx, fz_outline_iterator* it, const std::vector<FixtureBookmark>& marks) {
    for (const FixtureBookmark& m : marks) {
        fz_outline_item item;
        item.title = m.title ? const_cast<char*>(m.title->c_str()) : nullptr;
        item.uri = const_cast<char*>(m.uri.c_str());
        item.is_open = 1;
        fz_outline_iterator_insert(ctx, it, &item);
        if (m.children.empty()) continue;
        fz_outline_iterator_prev(ctx, it);
        fz_outline_iterator_down(ctx, it);
        insert_bookmarks(ctx, it, m.children);
        fz_outline_iterator_up(ctx, it);
        fz_outline_iterator_next(ctx, it);
    }
}

}  // namespace text_fixture_detail

inline void write_fixture_pdf(const std::filesystem::path& path, const std::vector<FixturePage>& pages) {
    text_fixture_detail::Context c;
    fz_context* ctx = c.ctx;
    const std::string out = path.string();
    bool failed = false;
    fz_document_writer* volatile writer = nullptr;
    fz_font* volatile font = nullptr;
    fz_try(ctx) {
        font = fz_new_font_from_file(ctx, nullptr, kFixtureFontPath, 0, 0);
        writer = fz_new_pdf_writer(ctx, out.c_str(), "compress");
        for (const FixturePage& page : pages) {
            fz_device* dev = fz_begin_page(ctx, writer, fz_make_rect(0, 0, page.width, page.height));
            text_fixture_detail::show_runs(ctx, dev, font, page.text.data(), page.text.size(), fz_identity);
            if (!page.scanned.empty()) text_fixture_detail::show_scan(ctx, dev, font, page);
            fz_end_page(ctx, writer);
        }
        fz_close_document_writer(ctx, writer);
    }
    fz_always(ctx) {
        fz_drop_document_writer(ctx, writer);
        fz_drop_font(ctx, font);
    }
    fz_catch(ctx) failed = true;
    if (failed) throw std::runtime_error("cannot write fixture PDF " + out);
}

// A PNG of `width` x `height` pixels showing the runs (coordinates in pixels).
inline void write_fixture_png(const std::filesystem::path& path, int width, int height,
                              const std::vector<TextRun>& runs) {
    text_fixture_detail::Context c;
    fz_context* ctx = c.ctx;
    const std::string out = path.string();
    bool failed = false;
    fz_font* volatile font = nullptr;
    fz_pixmap* volatile pix = nullptr;
    fz_try(ctx) {
        font = fz_new_font_from_file(ctx, nullptr, kFixtureFontPath, 0, 0);
        pix = text_fixture_detail::draw_runs(ctx, font, width, height, 1.0f, runs.data(), runs.size());
        fz_save_pixmap_as_png(ctx, pix, out.c_str());
    }
    fz_always(ctx) {
        fz_drop_pixmap(ctx, pix);
        fz_drop_font(ctx, font);
    }
    fz_catch(ctx) failed = true;
    if (failed) throw std::runtime_error("cannot write fixture PNG " + out);
}

// Replaces the outline of an existing PDF.
inline void add_fixture_outline(const std::filesystem::path& path, const std::vector<FixtureBookmark>& bookmarks) {
    text_fixture_detail::Context c;
    fz_context* ctx = c.ctx;
    const std::string in = path.string();
    const std::string out = in + ".outline.pdf";
    bool failed = false;
    fz_document* volatile doc = nullptr;
    fz_outline_iterator* volatile it = nullptr;
    fz_try(ctx) {
        doc = fz_open_document(ctx, in.c_str());
        it = fz_new_outline_iterator(ctx, doc);
        text_fixture_detail::insert_bookmarks(ctx, it, bookmarks);
        fz_drop_outline_iterator(ctx, it);
        it = nullptr;
        pdf_write_options opts = pdf_default_write_options;
        pdf_save_document(ctx, pdf_specifics(ctx, doc), out.c_str(), &opts);
    }
    fz_always(ctx) {
        fz_drop_outline_iterator(ctx, it);
        fz_drop_document(ctx, doc);
    }
    fz_catch(ctx) failed = true;
    if (failed) throw std::runtime_error("cannot add outline to " + in);
    std::filesystem::rename(out, path);
}

}  // namespace brev::testing
