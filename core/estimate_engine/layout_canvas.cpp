// The page canvas: glyph runs gathered by font and colour and placed where
// Pango's renderer would place them, pills drawn where it would draw them,
// and Pango's renderer itself for the rare layout only it can draw.
#include "estimate_engine/layout_text.hpp"

#include <cstdint>

namespace brev::estimate::layout {

// Draws laid-out text on a cairo context in two stages. The draw calls walk the runs of a layout
// or shaped line: pills are painted at once, while glyphs are stored with page coordinates in a
// group for their font and colour. show_text then paints each group with one cairo call and
// empties the list, so gathered text lands on top of pills drawn before it and stays unseen until
// that call. A layout with a run the canvas can't place goes straight to Pango, and an optional
// window limits drawing to the lines inside it.
struct PageCanvas::Group {
    cairo_scaled_font_t* font;  // one reference
    PangoColor color;
    // Bytes of the gathered runs, in the same order as the clusters, whose byte counts must add up
    // to its size.
    std::string text;
    std::vector<cairo_glyph_t> glyphs;
    std::vector<cairo_text_cluster_t> clusters;
};

namespace {

// The last foreground wins, as in Pango's renderer.
const PangoColor* color_of(const PangoGlyphItem* run) {
    const PangoColor* color = nullptr;
    for (GSList* a = run->item->analysis.extra_attrs; a; a = a->next) {
        const auto* attr = static_cast<const PangoAttribute*>(a->data);
        if (attr->klass->type == PANGO_ATTR_FOREGROUND) color = &reinterpret_cast<const PangoAttrColor*>(attr)->color;
    }
    return color;
}

// Runs the canvas places exactly as Pango's renderer does: left to right,
// unshifted, every glyph known, with a colour or a shape and nothing else.
bool is_drawable(const PangoGlyphItem* run) {
    // An odd embedding level means right to left; gather_runs only advances rightwards and knows
    // no run offsets.
    if ((run->item->analysis.level & 1) || run->y_offset || run->start_x_offset || run->end_x_offset) return false;
    bool shape = false;
    for (GSList* a = run->item->analysis.extra_attrs; a; a = a->next) {
        const PangoAttrType type = static_cast<const PangoAttribute*>(a->data)->klass->type;
        if (type == PANGO_ATTR_SHAPE)
            shape = true;
        else if (type != PANGO_ATTR_FOREGROUND)
            return false;
    }
    // A shape needs no colour of its own. Text does, since group_of dereferences the result of
    // color_of, and unknown glyphs need the boxes that Pango's renderer draws.
    return shape || (color_of(run) && !has_unknown_glyphs(run->glyphs));
}

// One unsuitable run rules out the whole layout; a layout without runs passes.
bool is_drawable(PangoLayout* layout) {
    for (GSList* l = pango_layout_get_lines_readonly(layout); l; l = l->next)
        for (GSList* r = static_cast<PangoLayoutLine*>(l->data)->runs; r; r = r->next)
            if (!is_drawable(static_cast<const PangoGlyphItem*>(r->data))) return false;
    return true;
}

bool operator==(const PangoColor& a, const PangoColor& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

}  // namespace

PageCanvas::PageCanvas(cairo_t* cr) : cr_(cr) {}

PageCanvas::~PageCanvas() {
    // Only groups gathered since the last show_text are left here, and their glyphs are never
    // painted.
    for (Group& g : groups_) cairo_scaled_font_destroy(g.font);
}

// The run must have a foreground attribute. Fonts are compared by address, which is sound because
// each group's reference keeps its font alive, so the address can't be reused.
PageCanvas::Group& PageCanvas::group_of(const PangoGlyphItem* run) {
    cairo_scaled_font_t* font = pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(run->item->analysis.font));
    const PangoColor& color = *color_of(run);
    for (Group& g : groups_)
        if (g.font == font && g.color == color) return g;
    groups_.push_back(Group{cairo_scaled_font_reference(font), color, {}, {}, {}});
    return groups_.back();
}

namespace {

// Pango units in 64 bits: a very long unbroken word sums past INT_MAX.
std::int64_t run_width(const PangoGlyphString* gs) {
    std::int64_t width = 0;
    for (int i = 0; i < gs->num_glyphs; ++i) width += gs->glyphs[i].geometry.width;
    return width;
}

}  // namespace

void PageCanvas::gather_runs(GSList* runs, const char* text, double x, int line_x, double baseline) {
    std::int64_t x_off = 0;
    for (GSList* l = runs; l; l = l->next) {
        auto* run = static_cast<PangoGlyphItem*>(l->data);
        const PangoGlyphString* gs = run->glyphs;
        if (PangoAttrShape* shape = shape_attribute(run->item)) {
            std::int64_t x_position = 0;
            for (int i = 0; i < gs->num_glyphs && shape->data; ++i) {
                // Offsets are summed as whole Pango units and divided once, so rounding doesn't
                // build up along the line.
                cairo_move_to(cr_, x + double(line_x + x_off + x_position) / PANGO_SCALE, baseline);
                draw_shape_attribute(cr_, shape, FALSE, nullptr);
                x_position += gs->glyphs[i].geometry.width;
            }
            // Drops any current point left by the move, which cairo_save and cairo_restore don't
            // cover.
            cairo_new_path(cr_);
        } else {
            Group& g = group_of(run);
            const double base_x = x + double(line_x + x_off) / PANGO_SCALE;
            const std::size_t first_glyph = g.glyphs.size();
            std::int64_t x_position = 0;
            for (int i = 0; i < gs->num_glyphs; ++i) {
                const PangoGlyphInfo& gi = gs->glyphs[i];
                if (gi.glyph != PANGO_GLYPH_EMPTY) {
                    // With x 72, line_x 2048, x_off 1024 and a glyph offset of 512, base_x is 75
                    // and the glyph stands at 75.5.
                    const double cx = base_x + double(x_position + gi.geometry.x_offset) / PANGO_SCALE;
                    const double cy =
                        gi.geometry.y_offset == 0 ? baseline : baseline + double(gi.geometry.y_offset) / PANGO_SCALE;
                    g.glyphs.push_back({gi.glyph, cx, cy});
                }
                // Empty glyphs aren't stored but still take up their width.
                x_position += gi.geometry.width;
            }
            // Clusters tie the glyphs to the text they show, for search and copy.
            PangoGlyphItemIter cluster;
            if (pango_glyph_item_iter_init_start(&cluster, run, text)) {
                do {
                    // Cairo needs the cluster counts to match the stored glyphs, so skipped ones
                    // are taken off: 3 bytes with two glyphs, one of them empty, give {3, 1}. A
                    // count of 0 is fine and keeps the bytes in step with the text.
                    int count = cluster.end_glyph - cluster.start_glyph;
                    for (int i = cluster.start_glyph; i < cluster.end_glyph; ++i)
                        if (gs->glyphs[i].glyph == PANGO_GLYPH_EMPTY) --count;
                    g.clusters.push_back({cluster.end_index - cluster.start_index, count});
                } while (pango_glyph_item_iter_next_cluster(&cluster));
                g.text.append(text + run->item->offset, static_cast<std::size_t>(run->item->length));
            } else {
                g.glyphs.resize(first_glyph);  // nothing to show without its text
            }
        }
        x_off += run_width(run->glyphs);
    }
}

// Affects later draw calls only; runs already gathered stay.
void PageCanvas::set_window(double top, double bottom) { window_ = Band{top, bottom}; }

void PageCanvas::clear_window() { window_.reset(); }

bool PageCanvas::shows(double top, double bottom) const {
    // A hundredth of a point for the rounding of Pango units.
    constexpr double kSlack = 0.01;
    // A line must lie wholly inside: with a window from 100 to 700, a line from 690 to 700.005
    // shows and one from 690 to 712 doesn't.
    return !window_ || (top >= window_->top - kSlack && bottom <= window_->bottom + kSlack);
}

void PageCanvas::draw_layout(PangoLayout* layout, double x, double y, int dx) {
    const bool drawable = is_drawable(layout);
    // Pango can draw the whole layout only when no window is set; otherwise its lines are tested
    // one by one below.
    if (!drawable && !window_) {
        cairo_move_to(cr_, x + double(dx) / PANGO_SCALE, y);
        pango_cairo_show_layout(cr_, layout);
        cairo_new_path(cr_);
        return;
    }
    const char* text = pango_layout_get_text(layout);
    PangoLayoutIter* iter = pango_layout_get_iter(layout);
    do {
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(iter, nullptr, &logical);
        const double top = y + double(logical.y) / PANGO_SCALE;
        // In a do-while, continue still runs the condition, so the iterator moves on to the next
        // line.
        if (!shows(top, top + double(logical.height) / PANGO_SCALE)) continue;
        const double baseline = y + double(pango_layout_iter_get_baseline(iter)) / PANGO_SCALE;
        PangoLayoutLine* line = pango_layout_iter_get_line_readonly(iter);
        if (drawable) {
            gather_runs(line->runs, text, x, dx + logical.x, baseline);
        } else {
            // Pango draws a single line from its baseline, not its top, and logical.x carries the
            // line's alignment.
            cairo_move_to(cr_, x + double(dx + logical.x) / PANGO_SCALE, baseline);
            pango_cairo_show_layout_line(cr_, line);
            cairo_new_path(cr_);
        }
    } while (pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);
}

void PageCanvas::draw_line(const ShapedLine& line, double x, double y, int dx) {
    if (!shows(y, y + double(line.height) / PANGO_SCALE)) return;
    gather_runs(line.runs, line.text.data(), x, dx, y + double(line.baseline) / PANGO_SCALE);
}

void PageCanvas::show_text() {
    cairo_save(cr_);
    for (Group& g : groups_) {
        // Pango's 16-bit channels become cairo's 0 to 1: 65535 gives 1.0.
        cairo_set_source_rgb(cr_, g.color.red / 65535., g.color.green / 65535., g.color.blue / 65535.);
        cairo_set_scaled_font(cr_, g.font);
        cairo_show_text_glyphs(cr_, g.text.data(), static_cast<int>(g.text.size()), g.glyphs.data(),
                               static_cast<int>(g.glyphs.size()), g.clusters.data(),
                               static_cast<int>(g.clusters.size()), cairo_text_cluster_flags_t{});
        cairo_scaled_font_destroy(g.font);
    }
    cairo_restore(cr_);
    // The fonts were released in the loop, so the groups must go too, or the destructor would
    // release them again.
    groups_.clear();
}

}  // namespace brev::estimate::layout
