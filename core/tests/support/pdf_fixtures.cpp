/*
 * Draws small PDFs through MuPDF for tests to open. The public writers describe pages as PageJob
 * values and hand them to write_pages, the one place that creates a context and a document writer;
 * the corrupt file alone bypasses MuPDF and is plain bytes. The drawing helpers release their own
 * MuPDF object and rethrow, so an error reaches the outer fz_try in write_pages, which frees the
 * rest and turns it into a std::runtime_error.
 */
#include "pdf_fixtures.hpp"

#include <mupdf/fitz.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace brev::testing {
namespace fs = std::filesystem;

namespace {

// MuPDF calls run inside fz_try with plain C locals only, so an error never
// jumps over a C++ destructor.
struct Context {
    // Initialised before the constructor body runs, so the null check there sees the result; a
    // throw from the constructor skips the destructor.
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    Context() {
        if (!ctx) throw std::runtime_error("cannot create MuPDF context");
    }
    ~Context() { fz_drop_context(ctx); }
};

// fz_rectto takes two corners, not a size: a rectangle at (100, 100) of 50 x 50 goes in as (100,
// 100) to (150, 150).
void fill_rect(fz_context* ctx, fz_device* dev, const FixtureRect& r) {
    const float color[3] = {r.r, r.g, r.b};
    fz_path* path = fz_new_path(ctx);
    fz_try(ctx) {
        fz_rectto(ctx, path, r.x, r.y, r.x + r.w, r.y + r.h);
        fz_fill_path(ctx, dev, path, 0, fz_identity, fz_device_rgb(ctx), color, 1, fz_default_color_params);
    }
    fz_always(ctx) fz_drop_path(ctx, path);
    fz_catch(ctx) fz_rethrow(ctx);
}

// Glyph outlines have y up and the page has y down, so the matrix scales y by -size; without the
// minus the text would stand on its head. `baseline` is the y the letters rest on.
void show_line(fz_context* ctx, fz_device* dev, fz_font* font, const char* s, float x, float baseline, float size) {
    const float black[3] = {0, 0, 0};
    fz_text* text = fz_new_text(ctx);
    fz_try(ctx) {
        fz_show_string(ctx, text, font, fz_make_matrix(size, 0, 0, -size, x, baseline), s, 0, 0, FZ_BIDI_LTR,
                       FZ_LANG_UNSET);
        fz_fill_text(ctx, dev, text, fz_identity, fz_device_rgb(ctx), black, 1, fz_default_color_params);
    }
    fz_always(ctx) fz_drop_text(ctx, text);
    fz_catch(ctx) fz_rethrow(ctx);
}

void stroke_polyline(fz_context* ctx, fz_device* dev, const fz_stroke_state* stroke, float width, float y0, int line,
                     int count) {
    const float ink[3] = {0.1f, 0.1f, 0.3f};
    fz_path* path = fz_new_path(ctx);
    fz_try(ctx) {
        fz_moveto(ctx, path, 10, y0);
        for (int s = 1; s <= count; ++s)
            fz_lineto(ctx, path, 10.0f + (width - 20.0f) * static_cast<float>(s) / static_cast<float>(count),
                      y0 + static_cast<float>((s * 13 + line) % 17) - 8.0f);
        fz_stroke_path(ctx, dev, path, stroke, fz_identity, fz_device_rgb(ctx), ink, 1, fz_default_color_params);
    }
    fz_always(ctx) fz_drop_path(ctx, path);
    fz_catch(ctx) fz_rethrow(ctx);
}

// Polylines of 50 segments across the sheet until `segments`, with a label
// every eighth line.
void draw_polylines(fz_context* ctx, fz_device* dev, fz_font* font, const fz_stroke_state* stroke, float width,
                    float height, int segments) {
    const int per_line = 50;
    // The last polyline takes what remains: 120 segments become 50, 50 and 20. The remainders wrap
    // lines and labels back to the top or left, keeping them on the sheet, which must be wider
    // than 100 and taller than 60 points for the divisors to stay positive.
    for (int line = 0, drawn = 0; drawn < segments; ++line, drawn += per_line) {
        const float y0 = 20.0f + static_cast<float>((line * 7) % static_cast<int>(height - 40));
        stroke_polyline(ctx, dev, stroke, width, y0, line, std::min(per_line, segments - drawn));
        if (line % 8 != 0) continue;
        char label[32];
        fz_snprintf(label, sizeof label, "ROOM %d", line);
        show_line(ctx, dev, font, label, 20.0f + static_cast<float>((line * 37) % static_cast<int>(width - 100)),
                  30.0f + static_cast<float>((line * 11) % static_cast<int>(height - 60)), 8);
    }
}

// One page to write. `shape` is borrowed and must outlive write_pages; null means no rectangles or
// text. The page size is read from here, not from the shape.
struct PageJob {
    const ShapePage* shape = nullptr;
    int drawing_segments = 0;
    float width = 0, height = 0;
};

void write_pages(const fs::path& path, const std::vector<PageJob>& jobs) {
    Context c;
    fz_context* ctx = c.ctx;
    const std::string out = path.string();
    bool failed = false;
    // Volatile because these are assigned inside fz_try: after its longjmp an ordinary local
    // changed since the setjmp has no reliable value, and fz_always needs the real pointers. They
    // start null so that whatever was not yet created is dropped as a no-op.
    fz_document_writer* volatile writer = nullptr;
    fz_font* volatile font = nullptr;
    fz_stroke_state* volatile stroke = nullptr;
    fz_try(ctx) {
        font = fz_new_base14_font(ctx, "Helvetica");
        stroke = fz_new_stroke_state(ctx);
        stroke->linewidth = 0.5f;
        writer = fz_new_pdf_writer(ctx, out.c_str(), "");
        for (const PageJob& job : jobs) {
            // The device belongs to the writer, and fz_end_page finishes it, so it is not dropped
            // here.
            fz_device* dev = fz_begin_page(ctx, writer, fz_make_rect(0, 0, job.width, job.height));
            if (job.shape) {
                for (const FixtureRect& r : job.shape->rects) fill_rect(ctx, dev, r);
                float baseline = 72;
                for (const std::string& line : job.shape->lines) {
                    show_line(ctx, dev, font, line.c_str(), 72, baseline, 12);
                    baseline += 16;
                }
            }
            if (job.drawing_segments > 0)
                draw_polylines(ctx, dev, font, stroke, job.width, job.height, job.drawing_segments);
            fz_end_page(ctx, writer);
        }
        // Completes the PDF, so it has to come after the last page and before the writer is
        // dropped.
        fz_close_document_writer(ctx, writer);
    }
    fz_always(ctx) {
        fz_drop_document_writer(ctx, writer);
        fz_drop_stroke_state(ctx, stroke);
        fz_drop_font(ctx, font);
    }
    // Only a flag is set here; the C++ exception is thrown once MuPDF's error handling has been
    // left.
    fz_catch(ctx) failed = true;
    if (failed) throw std::runtime_error("cannot write fixture PDF " + out);
}

}  // namespace

void write_shapes_pdf(const fs::path& path, const std::vector<ShapePage>& pages) {
    std::vector<PageJob> jobs;
    // The jobs point into `pages`, which the caller keeps alive throughout the call.
    for (const ShapePage& p : pages) jobs.push_back({&p, 0, p.width, p.height});
    write_pages(path, jobs);
}

fs::path write_letter_pdf(const fs::path& dir, const std::string& name) {
    ShapePage page;
    page.rects.push_back({100, 100, 50, 50, 1, 0, 0});
    page.lines.push_back("Letter page");
    write_shapes_pdf(dir / name, {page});
    return dir / name;
}

fs::path write_three_page_pdf(const fs::path& dir, const std::string& name) {
    // The first page keeps the default Letter size; only the other two are resized.
    std::vector<ShapePage> pages(3);
    pages[1].width = 595.3f;
    pages[1].height = 841.9f;
    pages[2].width = 400;
    pages[2].height = 300;
    for (int i = 0; i < 3; ++i) pages[i].lines.push_back("Page " + std::to_string(i + 1));
    write_shapes_pdf(dir / name, pages);
    return dir / name;
}

fs::path write_huge_page_pdf(const fs::path& dir, const std::string& name) {
    ShapePage page;
    page.width = 6000;
    page.height = 6000;
    page.rects.push_back({0, 0, 100, 100, 0, 0, 1});
    write_shapes_pdf(dir / name, {page});
    return dir / name;
}

fs::path write_corrupt_pdf(const fs::path& dir, const std::string& name) {
    // The stream is a temporary, so the file is closed before the path is returned.
    std::ofstream(dir / name, std::ios::binary) << "this is not a PDF at all\n\x01\x02\x03 nothing here\n";
    return dir / name;
}

void write_large_drawing_pdf(const fs::path& path, int segments) {
    write_pages(path, {PageJob{nullptr, segments, 36 * 72, 24 * 72}});
}

void write_long_pdf(const fs::path& path, int pages) {
    ShapePage page;
    page.lines.push_back("Sheet");
    // Every job shares the one `page`, so memory grows by a small PageJob per sheet. `pages` must
    // not be negative, as the cast would make it a huge count.
    write_pages(path, std::vector<PageJob>(static_cast<std::size_t>(pages), PageJob{&page, 0, 612, 792}));
}

}  // namespace brev::testing
