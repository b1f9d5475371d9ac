#include "cad_page.hpp"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace brev::testing {
namespace {

// Drawing units per point, as a CAD sheet written in hundredths of an inch.
constexpr float kUnits = 1.0f / 0.12f;

class Content {
public:
    Content(unsigned seed, const CadPageOptions& o) : rng_(seed), o_(o) {}

    std::string build() {
        // The whole drawing under one transform, as CAD output is: every
        // node of the page then carries a scale and an offset.
        put("q 0.12 0 0 0.12 0 0 cm 1 J 1 j\n");
        for (int i = 0; i < o_.polylines; ++i) polyline(i);
        for (int i = 0; i < o_.hatches; ++i) hatch();
        for (int i = 0; i < o_.clipped_groups; ++i) clipped_symbol();
        put("Q\n");
        for (int i = 0; i < o_.words; ++i) word(i);
        for (int i = 0; i < o_.images; ++i) picture(i);
        return out_;
    }

private:
    float uniform(float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng_); }
    int pick(int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng_); }
    void put(const std::string& s) { out_ += s; }
    void putf(const char* fmt, double a, double b) {
        char buf[96];
        std::snprintf(buf, sizeof buf, fmt, a, b);
        out_ += buf;
    }
    // A point in drawing units somewhere on the sheet.
    float ux() { return uniform(0, o_.width) * kUnits; }
    float uy() { return uniform(0, o_.height) * kUnits; }

    // A layer: colour and weight, changed often as CAD output does, so that
    // neighbouring nodes differ in their state.
    void layer() {
        static const char* colours[] = {"0 0 0", "0.6 0.6 0.6", "0.2 0.3 0.8", "0.8 0.1 0.1", "0 0.5 0.2"};
        const char* c = colours[pick(0, 4)];
        put(std::string(c) + " RG " + c + " rg ");
        putf("%.1f w\n", pick(1, 8) * 2.5, 0);
    }

    // Short polylines of 5 to 20 points: a duct run of square bends, a
    // pipe with free bends, or a leader ending in a filled arrowhead. Their
    // packed size straddles what a list node has room for.
    void polyline(int i) {
        if (i % 7 == 0) layer();
        const bool dashed = pick(0, 9) == 0;
        if (dashed) put("[40 25] 0 d\n");
        float x = ux(), y = uy();
        const int points = pick(5, 20);
        const int kind = pick(0, 2);
        putf("%.1f %.1f m\n", x, y);
        for (int k = 1; k < points; ++k) {
            const float step = uniform(20, 400);
            if (kind == 0) {
                if (k % 2)
                    x += (pick(0, 1) ? step : -step);
                else
                    y += (pick(0, 1) ? step : -step);
            } else {
                x += uniform(-step, step);
                y += uniform(-step, step);
            }
            putf("%.1f %.1f l\n", x, y);
        }
        put("S\n");
        if (kind == 2) {
            putf("%.1f %.1f m ", x, y);
            putf("%.1f %.1f l ", x + 40, y + 15);
            putf("%.1f %.1f l f\n", x + 15, y + 40);
        }
        if (dashed) put("[] 0 d\n");
    }

    // Diagonal hatching clipped to a box, each stroke a path of its own.
    void hatch() {
        layer();
        const float x = ux(), y = uy(), w = uniform(300, 2500), h = uniform(300, 2500);
        put("q ");
        putf("%.1f %.1f ", x, y);
        putf("%.1f %.1f re W n\n", w, h);
        for (float d = -h; d < w; d += 45) {
            putf("%.1f %.1f m ", x + d, y);
            putf("%.1f %.1f l S\n", x + d + h, y + h);
        }
        put("Q\n");
    }

    // A block placed by its own transform: a circle of four curves clipped
    // to itself holding a cross, a ring of short strokes and a fill.
    void clipped_symbol() {
        const float r = uniform(30, 120), a = uniform(0, 6.283f);
        put("q ");
        char m[128];
        std::snprintf(m, sizeof m, "%.4f %.4f %.4f %.4f %.1f %.1f cm\n", std::cos(a), std::sin(a), -std::sin(a),
                      std::cos(a), ux(), uy());
        put(m);
        layer();
        const float k = r * 0.5523f;
        putf("%.1f 0 m ", r, 0);
        std::snprintf(m, sizeof m, "%.1f %.1f %.1f %.1f 0 %.1f c ", r, k, k, r, r);
        put(m);
        std::snprintf(m, sizeof m, "%.1f %.1f %.1f %.1f %.1f 0 c ", -k, r, -r, k, -r);
        put(m);
        std::snprintf(m, sizeof m, "%.1f %.1f %.1f %.1f 0 %.1f c ", -r, -k, -k, -r, -r);
        put(m);
        std::snprintf(m, sizeof m, "%.1f %.1f %.1f %.1f %.1f 0 c h W S\n", k, -r, r, -k, r);
        put(m);
        putf("%.1f %.1f m ", -r, -r);
        putf("%.1f %.1f l S\n", r, r);
        putf("%.1f %.1f m ", -r, r);
        putf("%.1f %.1f l S\n", r, -r);
        for (int s = 0; s < 12; ++s) {
            const float t = 0.5236f * s;
            putf("%.1f %.1f m ", 0.7f * r * std::cos(t), 0.7f * r * std::sin(t));
            putf("%.1f %.1f l S\n", 0.9f * r * std::cos(t), 0.9f * r * std::sin(t));
        }
        putf("%.1f %.1f ", -r / 4, -r / 4);
        putf("%.1f %.1f re f\nQ\n", r / 2, r / 2);
    }

    void word(int i) {
        static const char* words[] = {"SUPPLY", "RETURN", "12x10", "VAV-3", "EXHAUST", "T-STAT", "FD", "M-201"};
        const float a = pick(0, 3) == 0 ? 1.5708f : 0.0f;
        char m[200];
        std::snprintf(m, sizeof m, "BT /F1 %d Tf %.4f %.4f %.4f %.4f %.1f %.1f Tm (%s) Tj ET\n", pick(4, 9),
                      std::cos(a), std::sin(a), -std::sin(a), std::cos(a), uniform(0, o_.width), uniform(0, o_.height),
                      words[i % 8]);
        put(m);
    }

    void picture(int i) {
        char m[160];
        std::snprintf(m, sizeof m, "q %.1f 0 0 %.1f %.1f %.1f cm /Im%d Do Q\n", uniform(40, 200), uniform(30, 150),
                      uniform(0, o_.width - 200), uniform(0, o_.height - 150), i % 2);
        put(m);
    }

    std::mt19937 rng_;
    const CadPageOptions& o_;
    std::string out_;
};

// A small picture with a gradient and a few marks, so that its pixels vary.
fz_image* new_picture(fz_context* ctx, int variant) {
    const int w = 48, h = 32;
    fz_pixmap* pix = fz_new_pixmap(ctx, fz_device_rgb(ctx), w, h, nullptr, 0);
    fz_image* image = nullptr;
    fz_try(ctx) {
        unsigned char* p = fz_pixmap_samples(ctx, pix);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x, p += 3) {
                p[0] = static_cast<unsigned char>(x * 5 + variant * 60);
                p[1] = static_cast<unsigned char>(y * 7);
                p[2] = static_cast<unsigned char>((x * y) % 7 == 0 ? 0 : 200);
            }
        image = fz_new_image_from_pixmap(ctx, pix, nullptr);
    }
    fz_always(ctx) fz_drop_pixmap(ctx, pix);
    fz_catch(ctx) fz_rethrow(ctx);
    return image;
}

}  // namespace

void write_cad_page_pdf(const std::filesystem::path& path, unsigned seed, const CadPageOptions& options) {
    const std::string text = Content(seed, options).build();
    const std::string out = path.string();
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    if (!ctx) throw std::runtime_error("cannot create a MuPDF context");
    pdf_document* volatile doc = nullptr;
    fz_font* volatile font = nullptr;
    fz_image* volatile image = nullptr;
    pdf_obj* volatile resources = nullptr;
    pdf_obj* volatile page = nullptr;
    fz_buffer* volatile contents = nullptr;
    bool failed = false;
    fz_try(ctx) {
        doc = pdf_create_document(ctx);
        font = fz_new_base14_font(ctx, "Helvetica");
        resources = pdf_new_dict(ctx, doc, 2);
        pdf_obj* fonts = pdf_dict_put_dict(ctx, resources, PDF_NAME(Font), 1);
        pdf_dict_puts_drop(ctx, fonts, "F1", pdf_add_simple_font(ctx, doc, font, PDF_SIMPLE_ENCODING_LATIN));
        pdf_obj* xobjects = pdf_dict_put_dict(ctx, resources, PDF_NAME(XObject), 2);
        for (int i = 0; i < 2; ++i) {
            image = new_picture(ctx, i);
            pdf_dict_puts_drop(ctx, xobjects, i ? "Im1" : "Im0", pdf_add_image(ctx, doc, image));
            fz_drop_image(ctx, image);
            image = nullptr;
        }
        contents =
            fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(text.data()), text.size());
        page = pdf_add_page(ctx, doc, fz_make_rect(0, 0, options.width, options.height), 0, resources, contents);
        pdf_insert_page(ctx, doc, -1, page);
        pdf_save_document(ctx, doc, out.c_str(), nullptr);
    }
    fz_always(ctx) {
        pdf_drop_obj(ctx, page);
        fz_drop_buffer(ctx, contents);
        pdf_drop_obj(ctx, resources);
        fz_drop_image(ctx, image);
        fz_drop_font(ctx, font);
        pdf_drop_document(ctx, doc);
    }
    fz_catch(ctx) failed = true;
    fz_drop_context(ctx);
    if (failed) throw std::runtime_error("cannot write the CAD page " + out);
}

}  // namespace brev::testing
