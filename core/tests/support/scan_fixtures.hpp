#pragma once
// Sheets as a scanner hands them over: one fax-coded image per page, one bit
// per pixel at 300 pixels per inch, with speckles, ruled cells and text at quarter
// turns; written by MuPDF. Header only, so that benchmarks can use it too.
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "text_fixtures.hpp"

namespace brev::testing {

inline constexpr float kScanSheetPpi = 300.0f;

struct ScanText {
    TextRun run;            // in page points
    int quarter_turns = 0;  // turned counter-clockwise about (x, baseline): 1 reads upwards
};

// A straight rule from (x0, y0) to (x1, y1), in page points.
struct ScanRule {
    float x0, y0, x1, y1;
    float width = 1.5f;
    bool paper = false;  // drawn in white: a hole in the ink under it
};

struct ScanSheet {
    float width = 612, height = 792;  // points
    std::vector<ScanText> text;
    std::vector<ScanRule> rules;
    int speckles_per_square_inch = 0;  // isolated ink dots of one to two pixels
    std::uint32_t seed = 1;
    std::vector<ScanRule> ground;  // drawn before the text: the screens of grey fills
};

// The sheet's pixels, 0 for ink and 255 for paper, rows top first.
struct ScanPixels {
    int width = 0, height = 0;
    std::vector<unsigned char> gray;
};

namespace scan_fixture_detail {

inline void draw_rule(fz_context* ctx, fz_device* dev, const ScanRule& r, fz_matrix ctm) {
    const float black[3] = {0, 0, 0}, white[3] = {1, 1, 1};
    fz_path* path = fz_new_path(ctx);
    fz_stroke_state* stroke = fz_new_stroke_state(ctx);
    fz_try(ctx) {
        stroke->linewidth = r.width;
        fz_moveto(ctx, path, r.x0, r.y0);
        fz_lineto(ctx, path, r.x1, r.y1);
        fz_stroke_path(ctx, dev, path, stroke, ctm, fz_device_rgb(ctx), r.paper ? white : black, 1,
                       fz_default_color_params);
    }
    fz_always(ctx) {
        fz_drop_stroke_state(ctx, stroke);
        fz_drop_path(ctx, path);
    }
    fz_catch(ctx) fz_rethrow(ctx);
}

inline void draw_sheet(fz_context* ctx, fz_device* dev, fz_font* font, const ScanSheet& sheet, fz_matrix ctm) {
    for (const ScanRule& r : sheet.ground) draw_rule(ctx, dev, r, ctm);
    for (const ScanText& t : sheet.text) text_fixture_detail::show_run(ctx, dev, font, t.run, ctm, t.quarter_turns);
    for (const ScanRule& r : sheet.rules) draw_rule(ctx, dev, r, ctm);
}

// Packs ink into one bit per pixel, 1 for paper as DeviceGray reads it.
inline std::vector<unsigned char> packed_bits(const ScanPixels& px) {
    const int stride = (px.width + 7) / 8;
    std::vector<unsigned char> bits(static_cast<std::size_t>(stride) * px.height, 0);
    for (int y = 0; y < px.height; ++y)
        for (int x = 0; x < px.width; ++x)
            if (px.gray[static_cast<std::size_t>(y) * px.width + x])
                bits[static_cast<std::size_t>(y) * stride + x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
    return bits;
}

// The page covered by one image of the sheet's bits.
inline void fill_page(fz_context* ctx, fz_device* dev, const ScanSheet& sheet, const ScanPixels& px,
                      const std::vector<unsigned char>& bits) {
    fz_compressed_buffer* volatile cbuf = nullptr;
    fz_image* volatile image = nullptr;
    fz_try(ctx) {
        // Group 4 fax coded, as scanners store one-bit pages.
        cbuf = fz_malloc_struct(ctx, fz_compressed_buffer);
        cbuf->params.type = FZ_IMAGE_FAX;
        cbuf->params.u.fax.columns = px.width;
        cbuf->params.u.fax.rows = px.height;
        cbuf->params.u.fax.k = -1;
        cbuf->params.u.fax.end_of_block = 1;
        cbuf->buffer = fz_compress_ccitt_fax_g4(ctx, bits.data(), px.width, px.height);
        const int ppi = static_cast<int>(kScanSheetPpi);
        image = fz_new_image_from_compressed_buffer(ctx, px.width, px.height, 1, fz_device_gray(ctx), ppi, ppi, 0, 0,
                                                    nullptr, nullptr, cbuf, nullptr);
        cbuf = nullptr;
    }
    fz_catch(ctx) {
        fz_drop_compressed_buffer(ctx, cbuf);
        fz_rethrow(ctx);
    }
    text_fixture_detail::cover_page(ctx, dev, image, sheet.width, sheet.height);
}

}  // namespace scan_fixture_detail

// The sheet drawn at 300 pixels per inch, cut at half gray into ink and
// paper, then speckled.
inline ScanPixels draw_scan_sheet(const ScanSheet& sheet) {
    text_fixture_detail::Context c;
    fz_context* ctx = c.ctx;
    const float scale = kScanSheetPpi / 72.0f;
    ScanPixels out;
    out.width = static_cast<int>(sheet.width * scale + 0.5f);
    out.height = static_cast<int>(sheet.height * scale + 0.5f);
    out.gray.assign(static_cast<std::size_t>(out.width) * out.height, 255);
    bool failed = false;
    fz_font* volatile font = nullptr;
    fz_pixmap* volatile pix = nullptr;
    fz_device* volatile dev = nullptr;
    fz_try(ctx) {
        font = fz_new_font_from_file(ctx, nullptr, kFixtureFontPath, 0, 0);
        pix = fz_new_pixmap_with_data(ctx, fz_device_gray(ctx), out.width, out.height, nullptr, 0, out.width,
                                      out.gray.data());
        dev = fz_new_draw_device(ctx, fz_identity, pix);
        scan_fixture_detail::draw_sheet(ctx, dev, font, sheet, fz_scale(scale, scale));
        fz_close_device(ctx, dev);
    }
    fz_always(ctx) {
        fz_drop_device(ctx, dev);
        fz_drop_pixmap(ctx, pix);
        fz_drop_font(ctx, font);
    }
    fz_catch(ctx) failed = true;
    if (failed) throw std::runtime_error("cannot draw the scan sheet");
    for (unsigned char& v : out.gray) v = v < 128 ? 0 : 255;
    std::uint32_t seed = sheet.seed;
    const auto next = [&seed](std::uint32_t range) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>((seed >> 8) % range);
    };
    const double square_inches = static_cast<double>(sheet.width) * sheet.height / (72.0 * 72.0);
    const auto speckles = static_cast<long>(square_inches * sheet.speckles_per_square_inch);
    for (long i = 0; i < speckles; ++i) {
        const int x = next(static_cast<std::uint32_t>(out.width - 1)),
                  y = next(static_cast<std::uint32_t>(out.height - 1));
        const int size = 1 + next(2);
        for (int dy = 0; dy < size; ++dy)
            for (int dx = 0; dx < size; ++dx) out.gray[static_cast<std::size_t>(y + dy) * out.width + x + dx] = 0;
    }
    return out;
}

// One page per sheet, each a 1-bit image covering the page: no text layer.
inline void write_scan_pdf(const std::filesystem::path& path, const std::vector<ScanSheet>& sheets) {
    text_fixture_detail::Context c;
    fz_context* ctx = c.ctx;
    std::vector<ScanPixels> pixels;
    std::vector<std::vector<unsigned char>> bits;
    for (const ScanSheet& s : sheets) {
        pixels.push_back(draw_scan_sheet(s));
        bits.push_back(scan_fixture_detail::packed_bits(pixels.back()));
    }
    const std::string out = path.string();
    bool failed = false;
    fz_document_writer* volatile writer = nullptr;
    fz_try(ctx) {
        writer = fz_new_pdf_writer(ctx, out.c_str(), "compress");
        for (const ScanSheet& sheet : sheets) {
            const std::size_t i = static_cast<std::size_t>(&sheet - sheets.data());
            scan_fixture_detail::fill_page(ctx,
                                           fz_begin_page(ctx, writer, fz_make_rect(0, 0, sheet.width, sheet.height)),
                                           sheet, pixels[i], bits[i]);
            fz_end_page(ctx, writer);
        }
        fz_close_document_writer(ctx, writer);
    }
    fz_always(ctx) fz_drop_document_writer(ctx, writer);
    fz_catch(ctx) failed = true;
    if (failed) throw std::runtime_error("cannot write scan PDF " + out);
}

// Pixels [x0, x0 + w) x [y0, y0 + h) of the sheet as a binary PGM, as the
// tesseract command reads them; turned clockwise `quarter_turns` times.
inline void write_scan_crop_pgm(const std::filesystem::path& path, const ScanPixels& px, int x0, int y0, int w, int h,
                                int quarter_turns = 0) {
    std::vector<unsigned char> crop(static_cast<std::size_t>(w) * h, 255);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (x0 + x >= 0 && y0 + y >= 0 && x0 + x < px.width && y0 + y < px.height)
                crop[static_cast<std::size_t>(y) * w + x] =
                    px.gray[static_cast<std::size_t>(y0 + y) * px.width + x0 + x];
    for (int t = 0; t < quarter_turns % 4; ++t) {
        std::vector<unsigned char> turned(crop.size());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                turned[static_cast<std::size_t>(x) * h + (h - 1 - y)] = crop[static_cast<std::size_t>(y) * w + x];
        crop.swap(turned);
        std::swap(w, h);
    }
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write " + path.string());
    std::fprintf(f, "P5\n%d %d\n255\n", w, h);
    std::fwrite(crop.data(), 1, crop.size(), f);
    std::fclose(f);
}

}  // namespace brev::testing
