#pragma once
// Generated plan sheets for symbol counting: a target symbol, three
// look-alikes, walls, hatching and labels, written as PDF by MuPDF. Header
// only, so the count tests and the benchmarks draw the very same plans.
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace brev::testing::plans {

// One stroke or fill of a symbol, in points around the symbol's centre.
struct Prim {
    enum Kind { Line, Circle, Rect, FillRect } kind;
    float a, b, c, d;  // line x0 y0 x1 y1; circle cx cy r; rect x y w h
};

struct SymbolShape {
    std::vector<Prim> prims;
    float half_width;  // the unrotated extent is +-half_width by +-half_height
    float half_height;
};

constexpr float kSymbolLineWidth = 1.2f;

enum SymbolKind { Target = 0, LookAlikeBar = 1, LookAlikeSquare = 2, LookAlikeCross = 3 };

// A circle with two inner strokes and a stem to the right, about half an
// inch wide: the size of a device symbol on a plan sheet.
inline SymbolShape symbol_shape(SymbolKind kind) {
    const Prim circle{Prim::Circle, -4.0f, 0.0f, 14.0f, 0};
    const Prim stem{Prim::Line, 10.0f, 0.0f, 18.0f, 0.0f};
    const Prim left{Prim::Line, -9.0f, -7.0f, -9.0f, 7.0f};
    const Prim right{Prim::Line, 1.0f, -7.0f, 1.0f, 7.0f};
    switch (kind) {
        case Target: return {{circle, left, right, stem}, 18.0f, 14.0f};
        case LookAlikeBar: return {{circle, {Prim::Line, -12.0f, 0.0f, 4.0f, 0.0f}, stem}, 18.0f, 14.0f};
        case LookAlikeSquare: return {{{Prim::Rect, -18.0f, -14.0f, 28.0f, 28.0f}, left, right, stem}, 18.0f, 14.0f};
        case LookAlikeCross:
            return {{circle, {Prim::Line, -11.0f, -7.0f, 3.0f, 7.0f}, {Prim::Line, -11.0f, 7.0f, 3.0f, -7.0f}, stem},
                    18.0f,
                    14.0f};
    }
    return {{}, 0, 0};
}

struct Placement {
    SymbolKind kind;
    float x, y;  // centre, page points (y down)
    float angle_deg;
    float scale = 1.0f;  // of the drawn copy against the symbol's own size
};

struct Wall {
    float x0, y0, x1, y1, width;
};

struct Label {
    float x, y, size;
    std::string text;
    float angle_deg = 0;  // turned clockwise on the page about the baseline's start (x, y)
};

// Parallel diagonal lines filling a rectangle.
struct Hatch {
    float x, y, w, h, spacing;
};

struct Plan {
    float width = 612, height = 792;
    std::vector<Placement> symbols;
    std::vector<Wall> walls;
    std::vector<Label> labels;
    std::vector<Hatch> hatches;
    // Further drawing as PDF operators, in points with y down.
    std::string line_art;

    std::vector<Placement> of_kind(SymbolKind kind) const {
        std::vector<Placement> out;
        for (const auto& p : symbols)
            if (p.kind == kind) out.push_back(p);
        return out;
    }
};

// Axis-aligned extent of a placed symbol in page points.
struct Extent {
    float x0, y0, x1, y1;
};
inline Extent symbol_extent(const Placement& p) {
    const SymbolShape s = symbol_shape(p.kind);
    const float a = p.angle_deg * 3.14159265f / 180.0f;
    const float hw = p.scale * (std::abs(std::cos(a)) * s.half_width + std::abs(std::sin(a)) * s.half_height);
    const float hh = p.scale * (std::abs(std::sin(a)) * s.half_width + std::abs(std::cos(a)) * s.half_height);
    const float pad = p.scale * kSymbolLineWidth / 2;
    return {p.x - hw - pad, p.y - hh - pad, p.x + hw + pad, p.y + hh + pad};
}

namespace detail {

inline void append_symbol(fz_context* ctx, fz_buffer* buf, const Placement& p) {
    const float a = p.angle_deg * 3.14159265f / 180.0f;
    const float c = p.scale * std::cos(a), s = p.scale * std::sin(a);
    // Rotation about the centre, in the flipped (y down) space set up by the page.
    fz_append_printf(ctx, buf, "q %g %g %g %g %g %g cm %g w 1 J 0 G 0 g\n", c, s, -s, c, p.x, p.y, kSymbolLineWidth);
    for (const Prim& q : symbol_shape(p.kind).prims) {
        switch (q.kind) {
            case Prim::Line: fz_append_printf(ctx, buf, "%g %g m %g %g l S\n", q.a, q.b, q.c, q.d); break;
            case Prim::Rect: fz_append_printf(ctx, buf, "%g %g %g %g re S\n", q.a, q.b, q.c, q.d); break;
            case Prim::FillRect: fz_append_printf(ctx, buf, "%g %g %g %g re f\n", q.a, q.b, q.c, q.d); break;
            case Prim::Circle: {
                // Four Bezier quarter arcs.
                const float k = 0.5523f * q.c;
                const float x = q.a, y = q.b, r = q.c;
                fz_append_printf(ctx, buf, "%g %g m %g %g %g %g %g %g c %g %g %g %g %g %g c ", x + r, y, x + r, y + k,
                                 x + k, y + r, x, y + r, x - k, y + r, x - r, y + k, x - r, y);
                fz_append_printf(ctx, buf, "%g %g %g %g %g %g c %g %g %g %g %g %g c S\n", x - r, y - k, x - k, y - r, x,
                                 y - r, x + k, y - r, x + r, y - k, x + r, y);
                break;
            }
        }
    }
    fz_append_string(ctx, buf, "Q\n");
}

inline void append_content(fz_context* ctx, fz_buffer* buf, const Plan& plan) {
    fz_append_printf(ctx, buf, "q 1 0 0 -1 0 %g cm\n", plan.height);
    for (const Wall& w : plan.walls)
        fz_append_printf(ctx, buf, "%g w 0 J 0.15 G %g %g m %g %g l S\n", w.width, w.x0, w.y0, w.x1, w.y1);
    for (const Hatch& h : plan.hatches) {
        fz_append_printf(ctx, buf, "q %g %g %g %g re W n 0.4 w 0.3 G\n", h.x, h.y, h.w, h.h);
        for (float t = -h.h; t < h.w; t += h.spacing)
            fz_append_printf(ctx, buf, "%g %g m %g %g l S\n", h.x + t, h.y + h.h, h.x + t + h.h, h.y);
        fz_append_string(ctx, buf, "Q\n");
    }
    for (const Placement& p : plan.symbols) append_symbol(ctx, buf, p);
    fz_append_string(ctx, buf, plan.line_art.c_str());
    fz_append_string(ctx, buf, "Q\n");
    for (const Label& l : plan.labels) {
        // Clockwise on the page (y down) is counter-clockwise in PDF space.
        const float a = l.angle_deg * 3.14159265f / 180.0f;
        const float c = std::cos(a), s = std::sin(a);
        fz_append_printf(ctx, buf, "BT /F1 %g Tf %g %g %g %g %g %g Tm (", l.size, c, 0.0f - s, s, c, l.x,
                         plan.height - l.y);
        for (char ch : l.text) {
            if (ch == '(' || ch == ')' || ch == '\\') fz_append_byte(ctx, buf, '\\');
            fz_append_byte(ctx, buf, ch);
        }
        fz_append_string(ctx, buf, ") Tj ET\n");
    }
}

}  // namespace detail

// Writes the plans as the pages of one PDF. Returns false with `error` set
// when MuPDF fails.
inline bool write_plans_pdf(const std::vector<Plan>& pages, const std::string& path, std::string* error) {
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    if (!ctx) {
        if (error) *error = "cannot create a MuPDF context";
        return false;
    }
    pdf_document* doc = nullptr;
    fz_font* font = nullptr;
    pdf_obj* resources = nullptr;
    fz_buffer* contents = nullptr;
    pdf_obj* page = nullptr;
    bool ok = true;
    fz_var(doc);
    fz_var(font);
    fz_var(resources);
    fz_var(contents);
    fz_var(page);
    fz_try(ctx) {
        doc = pdf_create_document(ctx);
        font = fz_new_base14_font(ctx, "Helvetica");
        resources = pdf_new_dict(ctx, doc, 1);
        pdf_obj* fonts = pdf_dict_put_dict(ctx, resources, PDF_NAME(Font), 1);
        pdf_dict_puts_drop(ctx, fonts, "F1", pdf_add_simple_font(ctx, doc, font, PDF_SIMPLE_ENCODING_LATIN));
        for (const Plan& plan : pages) {
            contents = fz_new_buffer(ctx, 1 << 16);
            detail::append_content(ctx, contents, plan);
            page = pdf_add_page(ctx, doc, fz_make_rect(0, 0, plan.width, plan.height), 0, resources, contents);
            pdf_insert_page(ctx, doc, -1, page);
            pdf_drop_obj(ctx, page);
            page = nullptr;
            fz_drop_buffer(ctx, contents);
            contents = nullptr;
        }
        pdf_save_document(ctx, doc, path.c_str(), nullptr);
    }
    fz_always(ctx) {
        pdf_drop_obj(ctx, page);
        fz_drop_buffer(ctx, contents);
        pdf_drop_obj(ctx, resources);
        fz_drop_font(ctx, font);
        pdf_drop_document(ctx, doc);
    }
    fz_catch(ctx) {
        ok = false;
        if (error) *error = fz_caught_message(ctx);
    }
    fz_drop_context(ctx);
    return ok;
}

inline bool write_plan_pdf(const Plan& plan, const std::string& path, std::string* error) {
    return write_plans_pdf({plan}, path, error);
}

enum class Scan { AntiAliased, OneBit };

// The plan as a scanned sheet: drawn, rasterised in grey at `dpi` (one bit:
// every pixel black or white) and written as a page holding only that image.
inline bool write_scanned_plan_pdf(const Plan& plan, const std::string& path, float dpi, Scan scan,
                                   std::string* error) {
    if (!write_plan_pdf(plan, path, error)) return false;
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    if (!ctx) {
        if (error) *error = "cannot create a MuPDF context";
        return false;
    }
    fz_document* vector = nullptr;
    fz_pixmap* pix = nullptr;
    fz_image* image = nullptr;
    pdf_document* doc = nullptr;
    pdf_obj* resources = nullptr;
    fz_buffer* contents = nullptr;
    pdf_obj* page = nullptr;
    bool ok = true;
    fz_var(vector);
    fz_var(pix);
    fz_var(image);
    fz_var(doc);
    fz_var(resources);
    fz_var(contents);
    fz_var(page);
    fz_try(ctx) {
        fz_register_document_handlers(ctx);
        vector = fz_open_document(ctx, path.c_str());
        pix = fz_new_pixmap_from_page_number(ctx, vector, 0, fz_scale(dpi / 72, dpi / 72), fz_device_gray(ctx), 0);
        if (scan == Scan::OneBit) {
            unsigned char* px = fz_pixmap_samples(ctx, pix);
            const std::size_t n = static_cast<std::size_t>(fz_pixmap_stride(ctx, pix)) *
                                  static_cast<std::size_t>(fz_pixmap_height(ctx, pix));
            for (std::size_t i = 0; i < n; ++i) px[i] = px[i] < 128 ? 0 : 255;
        }
        image = fz_new_image_from_pixmap(ctx, pix, nullptr);
        doc = pdf_create_document(ctx);
        resources = pdf_new_dict(ctx, doc, 1);
        pdf_obj* xobjects = pdf_dict_put_dict(ctx, resources, PDF_NAME(XObject), 1);
        pdf_dict_puts_drop(ctx, xobjects, "Im0", pdf_add_image(ctx, doc, image));
        contents = fz_new_buffer(ctx, 64);
        fz_append_printf(ctx, contents, "q %g 0 0 %g 0 0 cm /Im0 Do Q\n", plan.width, plan.height);
        page = pdf_add_page(ctx, doc, fz_make_rect(0, 0, plan.width, plan.height), 0, resources, contents);
        pdf_insert_page(ctx, doc, -1, page);
        pdf_save_document(ctx, doc, path.c_str(), nullptr);
    }
    fz_always(ctx) {
        pdf_drop_obj(ctx, page);
        fz_drop_buffer(ctx, contents);
        pdf_drop_obj(ctx, resources);
        pdf_drop_document(ctx, doc);
        fz_drop_image(ctx, image);
        fz_drop_pixmap(ctx, pix);
        fz_drop_document(ctx, vector);
    }
    fz_catch(ctx) {
        ok = false;
        if (error) *error = fz_caught_message(ctx);
    }
    fz_drop_context(ctx);
    return ok;
}

struct ClutterOptions {
    float width = 612, height = 792;
    int targets = 10;
    int lookalikes_each = 3;
    std::vector<float> target_angles{0};  // cycled over the targets
    std::vector<float> target_scales{1};  // cycled over the targets
    bool walls_touch_targets = false;     // a wall runs along the foot of every target
    int labels = 20;
    int hatches = 4;
    int walls = 8;
    float cell = 80;  // one item per cell keeps every symbol clear of the clutter
};

// Items are dealt to the cells of a grid in random order; walls run along the
// grid lines between cells, hatches and labels fill cells of their own.
inline Plan cluttered_plan(unsigned seed, const ClutterOptions& o) {
    Plan plan;
    plan.width = o.width;
    plan.height = o.height;
    std::mt19937 rng(seed);
    const int cols = static_cast<int>((o.width - o.cell) / o.cell);
    const int rows = static_cast<int>((o.height - o.cell) / o.cell);
    std::vector<int> cells(static_cast<std::size_t>(cols * rows));
    for (std::size_t i = 0; i < cells.size(); ++i) cells[i] = static_cast<int>(i);
    std::shuffle(cells.begin(), cells.end(), rng);
    std::size_t next = 0;
    std::uniform_real_distribution<float> jitter(-o.cell * 0.12f, o.cell * 0.12f);
    const auto take_cell = [&](float& cx, float& cy) {
        const int c = cells[next++ % cells.size()];
        cx = o.cell + (static_cast<float>(c % cols) + 0.5f) * o.cell;
        cy = o.cell + (static_cast<float>(c / cols) + 0.5f) * o.cell;
    };
    for (int i = 0; i < o.targets; ++i) {
        float cx, cy;
        take_cell(cx, cy);
        const float angle = o.target_angles[static_cast<std::size_t>(i) % o.target_angles.size()];
        const float scale = o.target_scales[static_cast<std::size_t>(i) % o.target_scales.size()];
        plan.symbols.push_back({Target, cx + jitter(rng), cy + jitter(rng), angle, scale});
        if (!o.walls_touch_targets) continue;
        // The wall's top face meets the symbol's lowest stroke.
        const Extent e = symbol_extent(plan.symbols.back());
        constexpr float kWall = 4.0f;
        plan.walls.push_back({e.x0 - o.cell * 0.3f, e.y1 + kWall / 2, e.x1 + o.cell * 0.3f, e.y1 + kWall / 2, kWall});
    }
    for (SymbolKind kind : {LookAlikeBar, LookAlikeSquare, LookAlikeCross})
        for (int i = 0; i < o.lookalikes_each; ++i) {
            float cx, cy;
            take_cell(cx, cy);
            plan.symbols.push_back({kind, cx + jitter(rng), cy + jitter(rng), 0.0f});
        }
    static const char* words[] = {"ROOM 101", "CORR.",  "MECH", "ELEC 2B", "STAIR A",
                                  "OFFICE",   "3'-6\"", "TYP.", "LOBBY",   "12'-0\""};
    for (int i = 0; i < o.labels; ++i) {
        float cx, cy;
        take_cell(cx, cy);
        plan.labels.push_back({cx - o.cell * 0.4f, cy + 3.0f, 8.0f, words[static_cast<std::size_t>(i) % 10]});
    }
    for (int i = 0; i < o.hatches; ++i) {
        float cx, cy;
        take_cell(cx, cy);
        plan.hatches.push_back({cx - o.cell * 0.42f, cy - o.cell * 0.42f, o.cell * 0.84f, o.cell * 0.84f, 3.0f});
    }
    std::uniform_int_distribution<int> pick_col(1, std::max(1, cols - 1)), pick_row(1, std::max(1, rows - 1));
    for (int i = 0; i < o.walls; ++i) {
        const bool vertical = (i % 2) == 0;
        if (vertical) {
            const float x = o.cell + static_cast<float>(pick_col(rng)) * o.cell;
            plan.walls.push_back({x, o.cell, x, o.cell + static_cast<float>(rows) * o.cell, 4.0f});
        } else {
            const float y = o.cell + static_cast<float>(pick_row(rng)) * o.cell;
            plan.walls.push_back({o.cell, y, o.cell + static_cast<float>(cols) * o.cell, y, 4.0f});
        }
    }
    return plan;
}

// Precision and recall of candidate centres (page points) against the
// targets: a candidate hits the nearest unclaimed target within `radius`.
struct Recall {
    int hits = 0, candidates = 0, targets = 0;
    double precision() const { return candidates == 0 ? 1.0 : static_cast<double>(hits) / candidates; }
    double recall() const { return targets == 0 ? 1.0 : static_cast<double>(hits) / targets; }
};
struct PointF {
    float x, y;
};
inline Recall score_centres(const std::vector<PointF>& centres, const std::vector<Placement>& targets, float radius) {
    Recall r;
    r.candidates = static_cast<int>(centres.size());
    r.targets = static_cast<int>(targets.size());
    std::vector<bool> claimed(targets.size(), false);
    for (const PointF& c : centres) {
        int best = -1;
        float best_d = radius;
        for (std::size_t i = 0; i < targets.size(); ++i) {
            const float d = std::hypot(c.x - targets[i].x, c.y - targets[i].y);
            if (!claimed[i] && d <= best_d) {
                best_d = d;
                best = static_cast<int>(i);
            }
        }
        if (best >= 0) {
            claimed[static_cast<std::size_t>(best)] = true;
            ++r.hits;
        }
    }
    return r;
}

// The same with a looser rule for counting: a candidate hits an unclaimed
// target when its centre falls inside the target's extent (a count point
// placed anywhere on the symbol counts it).
inline Recall score_in_extents(const std::vector<PointF>& centres, const std::vector<Placement>& targets) {
    Recall r;
    r.candidates = static_cast<int>(centres.size());
    r.targets = static_cast<int>(targets.size());
    std::vector<bool> claimed(targets.size(), false);
    for (const PointF& c : centres) {
        for (std::size_t i = 0; i < targets.size(); ++i) {
            const Extent e = symbol_extent(targets[i]);
            if (claimed[i] || c.x < e.x0 || c.x > e.x1 || c.y < e.y0 || c.y > e.y1) continue;
            claimed[i] = true;
            ++r.hits;
            break;
        }
    }
    return r;
}

}  // namespace brev::testing::plans
