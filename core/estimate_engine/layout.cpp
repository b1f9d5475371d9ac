#include "estimate_engine/layout.hpp"

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <unordered_map>
#include <utility>

#include "estimate_engine/estimate_fonts.hpp"

namespace brev::estimate::layout {
namespace {

constexpr double kEpsilon = 1e-6;
// The footer hangs into the bottom margin by this share of the margin.
constexpr double kFooterDescent = 0.3;

struct PillData {
    double radius;
    Rgb fill;
};

gpointer copy_pill(gconstpointer data) { return new PillData(*static_cast<const PillData*>(data)); }
void free_pill(gpointer data) { delete static_cast<PillData*>(data); }

void rounded_rect(cairo_t* cr, double x, double y, double w, double h, double r) {
    r = std::min({r, w / 2, h / 2});
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -G_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, G_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, G_PI / 2, G_PI);
    cairo_arc(cr, x + r, y + r, r, G_PI, 3 * G_PI / 2);
    cairo_close_path(cr);
}

// Pango calls this with the current point on the baseline at the shape's left.
void draw_shape(cairo_t* cr, PangoAttrShape* attr, gboolean do_path, gpointer) {
    const auto* pill = static_cast<const PillData*>(attr->data);
    if (!pill) return;  // blank space
    double x = 0, y = 0;
    cairo_get_current_point(cr, &x, &y);
    const PangoRectangle& r = attr->ink_rect;
    cairo_save(cr);
    rounded_rect(cr, x + double(r.x) / PANGO_SCALE, y + double(r.y) / PANGO_SCALE, double(r.width) / PANGO_SCALE,
                 double(r.height) / PANGO_SCALE, pill->radius);
    if (!do_path) {
        cairo_set_source_rgb(cr, pill->fill.r, pill->fill.g, pill->fill.b);
        cairo_fill(cr);
    }
    cairo_restore(cr);
}

guint16 channel(double v) { return static_cast<guint16>(std::clamp(v, 0.0, 1.0) * 65535.0 + 0.5); }

void set_range(PangoAttribute* attr, std::size_t begin, std::size_t end) {
    attr->start_index = static_cast<guint>(begin);
    attr->end_index = static_cast<guint>(end);
}

bool same_font(const TextStyle& a, const TextStyle& b) {
    return a.family == b.family && a.size == b.size && a.weight == b.weight;
}

PangoFontDescription* font_of(const TextStyle& style) {
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, style.family.c_str());
    pango_font_description_set_absolute_size(d, style.size * PANGO_SCALE);
    pango_font_description_set_weight(d, static_cast<PangoWeight>(style.weight));
    return d;
}

// The font descriptions of one compilation, each built once.
class FontDescriptions {
public:
    FontDescriptions() = default;
    FontDescriptions(const FontDescriptions&) = delete;
    FontDescriptions& operator=(const FontDescriptions&) = delete;
    ~FontDescriptions() {
        for (auto& [style, d] : fonts_) pango_font_description_free(d);
    }
    const PangoFontDescription* of(const TextStyle& style) {
        for (const auto& [known, d] : fonts_)
            if (same_font(known, style)) return d;
        fonts_.emplace_back(style, font_of(style));
        return fonts_.back().second;
    }

private:
    std::vector<std::pair<TextStyle, PangoFontDescription*>> fonts_;
};

// The spans as one text with attributes; shapes stand on U+FFFC. The first
// text span's font is the layout's, so only other fonts need an attribute.
void fill_layout(PangoLayout* layout, const std::vector<Span>& spans, FontDescriptions& fonts) {
    static const std::string kObject = "\xEF\xBF\xBC";
    static const TextStyle kFallback;
    std::string text;
    PangoAttrList* attrs = pango_attr_list_new();
    const TextStyle* base = nullptr;
    for (const Span& s : spans)
        if (s.kind == Span::Kind::Text) {
            base = &s.style;
            break;
        }
    if (!base) base = &kFallback;
    for (const Span& s : spans) {
        const std::size_t begin = text.size();
        if (s.kind == Span::Kind::Text) {
            text += s.text;
            if (!same_font(s.style, *base)) {
                PangoAttribute* font = pango_attr_font_desc_new(fonts.of(s.style));
                set_range(font, begin, text.size());
                pango_attr_list_insert(attrs, font);
            }
            PangoAttribute* color =
                pango_attr_foreground_new(channel(s.style.color.r), channel(s.style.color.g), channel(s.style.color.b));
            set_range(color, begin, text.size());
            pango_attr_list_insert(attrs, color);
            continue;
        }
        text += kObject;
        const int w = static_cast<int>(s.width * PANGO_SCALE);
        PangoAttribute* shape = nullptr;
        if (s.kind == Span::Kind::Pill) {
            const PangoRectangle rect{0, -w, w, w};
            // The attribute owns the data; copies of it get their own.
            shape = pango_attr_shape_new_with_data(&rect, &rect, new PillData{s.radius, s.fill}, copy_pill, free_pill);
        } else {
            const PangoRectangle rect{0, 0, w, 0};
            shape = pango_attr_shape_new(&rect, &rect);
        }
        set_range(shape, begin, text.size());
        pango_attr_list_insert(attrs, shape);
    }
    pango_layout_set_font_description(layout, fonts.of(*base));
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
}

void append_bytes(std::string& key, const void* data, std::size_t n) { key.append(static_cast<const char*>(data), n); }

void append_number(std::string& key, double v) { append_bytes(key, &v, sizeof v); }

void append_color(std::string& key, const Rgb& c) {
    append_number(key, c.r);
    append_number(key, c.g);
    append_number(key, c.b);
}

// Equal keys for spans that lay out equally, and only for those.
std::string key_of(const std::vector<Span>& spans) {
    std::string key;
    for (const Span& s : spans) {
        key += static_cast<char>(s.kind);
        if (s.kind != Span::Kind::Text) {
            append_number(key, s.width);
            append_number(key, s.radius);
            append_color(key, s.fill);
            continue;
        }
        const std::size_t family = s.style.family.size(), text = s.text.size();
        append_bytes(key, &family, sizeof family);
        key += s.style.family;
        append_number(key, s.style.size);
        append_number(key, s.style.weight);
        append_color(key, s.style.color);
        append_bytes(key, &text, sizeof text);
        key += s.text;
    }
    return key;
}

bool has_only_colors(const PangoItem* item) {
    for (GSList* a = item->analysis.extra_attrs; a; a = a->next)
        if (static_cast<const PangoAttribute*>(a->data)->klass->type != PANGO_ATTR_FOREGROUND) return false;
    return true;
}

bool has_unknown_glyphs(const PangoGlyphString* glyphs) {
    for (int i = 0; i < glyphs->num_glyphs; ++i)
        if (glyphs->glyphs[i].glyph & PANGO_GLYPH_UNKNOWN_FLAG) return true;
    return false;
}

// What the layout's single line allows: drawing it aligned without Pango
// laying it out again at the measured width.
void classify_line(PangoLayout* layout, NaturalLayout& n) {
    n.single_line = n.plain_line = false;
    if (pango_layout_get_line_count(layout) != 1) return;
    const PangoLayoutLine* line = pango_layout_get_line_readonly(layout, 0);
    if (line->resolved_dir != PANGO_DIRECTION_LTR) return;
    bool plain = true;
    for (GSList* l = line->runs; l; l = l->next) {
        const auto* run = static_cast<const PangoGlyphItem*>(l->data);
        if (run->item->analysis.level & 1) return;
        plain = plain && run->item->analysis.font && !run->y_offset && !run->start_x_offset && !run->end_x_offset &&
                has_only_colors(run->item) && !has_unknown_glyphs(run->glyphs);
    }
    n.single_line = true;
    n.plain_line = plain;
}

// Draws a plain line moved right by `offset` Pango units at the current
// point, exactly as Pango's renderer draws it when the layout's width puts it
// there: the same coordinates, state changes and text clusters.
void show_plain_line(cairo_t* cr, PangoLayout* layout, int offset) {
    double x0 = 0, y0 = 0;
    cairo_get_current_point(cr, &x0, &y0);
    PangoLayoutIter* iter = pango_layout_get_iter(layout);
    PangoRectangle logical;
    pango_layout_iter_get_line_extents(iter, nullptr, &logical);
    const int baseline = pango_layout_iter_get_baseline(iter);
    PangoLayoutLine* line = pango_layout_iter_get_line_readonly(iter);
    pango_layout_iter_free(iter);

    const char* text = pango_layout_get_text(layout);
    const double base_y = y0 + double(baseline) / PANGO_SCALE;
    std::vector<cairo_glyph_t> glyphs;
    std::vector<cairo_text_cluster_t> clusters;
    int x_off = 0;
    for (GSList* l = line->runs; l; l = l->next) {
        auto* run = static_cast<PangoGlyphItem*>(l->data);
        const PangoGlyphString* gs = run->glyphs;
        const double base_x = x0 + double(offset + logical.x + x_off) / PANGO_SCALE;
        glyphs.clear();
        int x_position = 0;
        for (int i = 0; i < gs->num_glyphs; ++i) {
            const PangoGlyphInfo& gi = gs->glyphs[i];
            if (gi.glyph != PANGO_GLYPH_EMPTY) {
                const double cx = base_x + double(x_position + gi.geometry.x_offset) / PANGO_SCALE;
                const double cy = gi.geometry.y_offset == 0 ? base_y : base_y + double(gi.geometry.y_offset) / PANGO_SCALE;
                glyphs.push_back({gi.glyph, cx, cy});
            }
            x_position += gi.geometry.width;
        }
        clusters.clear();
        PangoGlyphItemIter cluster;
        if (pango_glyph_item_iter_init_start(&cluster, run, text)) {
            do {
                int count = cluster.end_glyph - cluster.start_glyph;
                for (int i = cluster.start_glyph; i < cluster.end_glyph; ++i)
                    if (gs->glyphs[i].glyph == PANGO_GLYPH_EMPTY) --count;
                clusters.push_back({cluster.end_index - cluster.start_index, count});
            } while (pango_glyph_item_iter_next_cluster(&cluster));
        }
        cairo_save(cr);
        for (GSList* a = run->item->analysis.extra_attrs; a; a = a->next) {
            const PangoColor& c = reinterpret_cast<const PangoAttrColor*>(a->data)->color;
            cairo_set_source_rgb(cr, c.red / 65535., c.green / 65535., c.blue / 65535.);
        }
        cairo_set_scaled_font(cr, pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(run->item->analysis.font)));
        cairo_show_text_glyphs(cr, text + run->item->offset, run->item->length, glyphs.data(),
                               static_cast<int>(glyphs.size()), clusters.data(), static_cast<int>(clusters.size()),
                               cairo_text_cluster_flags_t{});
        cairo_restore(cr);
        x_off += pango_glyph_string_get_width(run->glyphs);
    }
    cairo_move_to(cr, x0, y0);
}

std::string points(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f pt", v);
    return buf;
}

cairo_status_t append_to_string(void* closure, const unsigned char* data, unsigned int length) {
    try {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
    } catch (...) {
        return CAIRO_STATUS_WRITE_ERROR;
    }
}

}  // namespace

Diagnostic error(std::string message, std::string hint) {
    Diagnostic d;
    d.severity = Diagnostic::Severity::Error;
    d.message = std::move(message);
    if (!hint.empty()) d.hints.push_back(std::move(hint));
    return d;
}

Span Span::words(std::string text, TextStyle style) {
    Span s;
    s.kind = Kind::Text;
    s.text = std::move(text);
    s.style = std::move(style);
    return s;
}

Span Span::pill(double side, double radius, Rgb fill) {
    Span s;
    s.kind = Kind::Pill;
    s.width = side;
    s.radius = radius;
    s.fill = fill;
    return s;
}

Span Span::space(double width) {
    Span s;
    s.kind = Kind::Space;
    s.width = width;
    return s;
}

// ---- context

Expected<LayoutContext, std::string> LayoutContext::create() {
    auto map = thread_font_map();
    if (!map) return fail(std::move(map).error());
    PangoContext* context = pango_font_map_create_context(*map);
    // Layout in points, independent of any device: no hinting of metrics.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    pango_cairo_context_set_resolution(context, 72.0);
    pango_cairo_context_set_shape_renderer(context, draw_shape, nullptr, nullptr);
    return LayoutContext(context);
}

struct LayoutContext::Cache {
    FontDescriptions fonts;
    std::unordered_map<std::string, NaturalLayout> layouts;
    ~Cache() {
        for (auto& [key, natural] : layouts) g_object_unref(natural.layout);
    }
};

LayoutContext::LayoutContext(PangoContext* c) : context_(c), cache_(std::make_unique<Cache>()) {}

LayoutContext::LayoutContext(LayoutContext&& o) noexcept
    : context_(std::exchange(o.context_, nullptr)), cache_(std::move(o.cache_)) {}

LayoutContext::~LayoutContext() {
    cache_.reset();
    if (context_) g_object_unref(context_);
}

NaturalLayout LayoutContext::natural_layout(const std::vector<Span>& spans) {
    auto [it, added] = cache_->layouts.try_emplace(key_of(spans));
    NaturalLayout& natural = it->second;
    if (added) {
        natural.layout = pango_layout_new(context_);
        fill_layout(natural.layout, spans, cache_->fonts);
        pango_layout_get_size(natural.layout, &natural.width, &natural.height);
        classify_line(natural.layout, natural);
    }
    g_object_ref(natural.layout);
    return natural;
}

// ---- paragraph

Paragraph::Paragraph(std::vector<Span> spans, Align align, double indent)
    : spans_(std::move(spans)), align_(align), indent_(indent) {}

Paragraph::~Paragraph() {
    if (wrapped_) g_object_unref(wrapped_);
    if (natural_.layout) g_object_unref(natural_.layout);
}

void Paragraph::build(LayoutContext& ctx) {
    if (!natural_.layout) natural_ = ctx.natural_layout(spans_);
}

double Paragraph::natural_width(LayoutContext& ctx) {
    build(ctx);
    return indent_ + double(natural_.width) / PANGO_SCALE;
}

double Paragraph::measure(LayoutContext& ctx, double width) {
    build(ctx);
    const int available = static_cast<int>(std::max(1.0, width - indent_) * PANGO_SCALE);
    // Where the line fits Pango keeps it whole and only its alignment moves
    // it: left it stays put, right it moves by the room left over.
    const bool fits = natural_.single_line && natural_.width <= available;
    const int offset = align_ == Align::Right ? available - natural_.width : 0;
    if (fits && (align_ == Align::Left || (align_ == Align::Right && (offset == 0 || natural_.plain_line)))) {
        line_offset_ = offset;
        plain_ = natural_.plain_line;
        if (wrapped_) g_object_unref(std::exchange(wrapped_, nullptr));
        return double(natural_.height) / PANGO_SCALE;
    }
    line_offset_ = 0;
    plain_ = false;
    if (!wrapped_) {
        wrapped_ = pango_layout_copy(natural_.layout);
        pango_layout_set_wrap(wrapped_, PANGO_WRAP_WORD_CHAR);
        pango_layout_set_alignment(wrapped_, align_ == Align::Left    ? PANGO_ALIGN_LEFT
                                             : align_ == Align::Right ? PANGO_ALIGN_RIGHT
                                                                      : PANGO_ALIGN_CENTER);
    }
    pango_layout_set_width(wrapped_, available);
    int w = 0, h = 0;
    pango_layout_get_size(wrapped_, &w, &h);
    return double(h) / PANGO_SCALE;
}

void Paragraph::draw(cairo_t* cr, double x, double y) const {
    PangoLayout* layout = shown();
    if (!layout) return;
    cairo_move_to(cr, x + indent_, y);
    if (plain_)
        show_plain_line(cr, layout, line_offset_);
    else
        pango_cairo_show_layout(cr, layout);
}

long Paragraph::glyph_count() const {
    PangoLayout* layout = shown();
    if (!layout) return 0;
    long n = 0;
    PangoLayoutIter* it = pango_layout_get_iter(layout);
    do {
        if (PangoLayoutRun* run = pango_layout_iter_get_run_readonly(it)) n += run->glyphs->num_glyphs;
    } while (pango_layout_iter_next_run(it));
    pango_layout_iter_free(it);
    return n;
}

// ---- rule, stack, grid, side rule box, image

double Rule::measure(LayoutContext&, double width) {
    width_ = width;
    return thickness_;
}

void Rule::draw(cairo_t* cr, double x, double y) const {
    cairo_save(cr);
    cairo_set_source_rgb(cr, color_.r, color_.g, color_.b);
    cairo_set_line_width(cr, thickness_);
    cairo_move_to(cr, x, y + thickness_ / 2);
    cairo_line_to(cr, x + width_, y + thickness_ / 2);
    cairo_stroke(cr);
    cairo_restore(cr);
}

Stack& Stack::add(BlockPtr block) {
    children_.push_back(std::move(block));
    return *this;
}

double Stack::measure(LayoutContext& ctx, double width) {
    heights_.clear();
    for (auto& c : children_) heights_.push_back(c->measure(ctx, width));
    return std::accumulate(heights_.begin(), heights_.end(), 0.0);
}

void Stack::draw(cairo_t* cr, double x, double y) const {
    for (std::size_t i = 0; i < children_.size(); ++i) {
        children_[i]->draw(cr, x, y);
        y += heights_[i];
    }
}

long Stack::glyph_count() const {
    long n = 0;
    for (const auto& c : children_) n += c->glyph_count();
    return n;
}

long Stack::rule_count() const {
    long n = 0;
    for (const auto& c : children_) n += c->rule_count();
    return n;
}

Grid::Grid(std::vector<double> fractions, double gutter) : fractions_(std::move(fractions)), gutter_(gutter) {}

Grid& Grid::cell(BlockPtr content, VAlign valign) {
    cells_.push_back(std::move(content));
    valigns_.push_back(valign);
    return *this;
}

double Grid::measure(LayoutContext& ctx, double width) {
    const std::size_t n = std::min(cells_.size(), fractions_.size());
    double available = std::max(0.0, width - gutter_ * (n > 0 ? n - 1 : 0));
    std::vector<double> widths(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        if (fractions_[i] != kAuto) continue;
        widths[i] = std::min(available, cells_[i]->natural_width(ctx));
        available -= widths[i];
    }
    const double total = std::accumulate(fractions_.begin(), fractions_.begin() + n, 0.0);
    for (std::size_t i = 0; i < n; ++i)
        if (fractions_[i] != kAuto) widths[i] = total > 0 ? available * fractions_[i] / total : 0;

    xs_.assign(n, 0);
    heights_.assign(n, 0);
    height_ = 0;
    double x = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double w = widths[i];
        xs_[i] = x;
        heights_[i] = cells_[i]->measure(ctx, w);
        height_ = std::max(height_, heights_[i]);
        x += w + gutter_;
    }
    return height_;
}

void Grid::draw(cairo_t* cr, double x, double y) const {
    for (std::size_t i = 0; i < xs_.size(); ++i) {
        const double dy = valigns_[i] == VAlign::Middle ? (height_ - heights_[i]) / 2 : 0;
        cells_[i]->draw(cr, x + xs_[i], y + dy);
    }
}

long Grid::glyph_count() const {
    long n = 0;
    for (const auto& c : cells_) n += c->glyph_count();
    return n;
}

long Grid::rule_count() const {
    long n = 0;
    for (const auto& c : cells_) n += c->rule_count();
    return n;
}

SideRuleBox::SideRuleBox(BlockPtr content, double thickness, Rgb color, double inset)
    : content_(std::move(content)), thickness_(thickness), color_(color), inset_(inset) {}

double SideRuleBox::measure(LayoutContext& ctx, double width) {
    height_ = content_->measure(ctx, std::max(0.0, width - inset_));
    return height_;
}

void SideRuleBox::draw(cairo_t* cr, double x, double y) const {
    cairo_save(cr);
    cairo_set_source_rgb(cr, color_.r, color_.g, color_.b);
    cairo_set_line_width(cr, thickness_);
    cairo_move_to(cr, x + thickness_ / 2, y);
    cairo_line_to(cr, x + thickness_ / 2, y + height_);
    cairo_stroke(cr);
    cairo_restore(cr);
    content_->draw(cr, x + inset_, y);
}

Image::Image(cairo_surface_t* surface, double box_width, double box_height)
    : surface_(cairo_surface_reference(surface)), box_width_(box_width), box_height_(box_height) {}

Image::~Image() { cairo_surface_destroy(surface_); }

double Image::measure(LayoutContext&, double width) {
    const double w = cairo_image_surface_get_width(surface_);
    const double h = cairo_image_surface_get_height(surface_);
    if (w <= 0 || h <= 0) return 0;
    scale_ = std::min({box_width_ / w, box_height_ / h, width / w});
    return h * scale_;
}

void Image::draw(cairo_t* cr, double x, double y) const {
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_scale(cr, scale_, scale_);
    cairo_set_source_surface(cr, surface_, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_restore(cr);
}

// ---- table

Table::Table(Style style) : style_(std::move(style)) {}

Table::Row Table::make_row(std::vector<std::vector<Span>> cells) const {
    Row row;
    cells.resize(style_.fractions.size());
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const Align align = i < style_.aligns.size() ? style_.aligns[i] : Align::Left;
        row.cells.push_back(std::make_unique<Paragraph>(std::move(cells[i]), align));
    }
    return row;
}

void Table::set_header(std::vector<std::vector<Span>> cells) { header_ = make_row(std::move(cells)); }

void Table::add_row(std::vector<std::vector<Span>> cells) { rows_.push_back(make_row(std::move(cells))); }

double Table::measure_row(LayoutContext& ctx, Row& row) {
    double h = 0;
    for (std::size_t i = 0; i < row.cells.size(); ++i)
        h = std::max(h, row.cells[i]->measure(ctx, std::max(0.0, col_w_[i] - 2 * style_.inset_x)));
    row.height = h + 2 * style_.inset_y;
    return row.height;
}

double Table::measure(LayoutContext& ctx, double width) {
    width_ = width;
    const double total = std::accumulate(style_.fractions.begin(), style_.fractions.end(), 0.0);
    col_x_.clear();
    col_w_.clear();
    double x = 0;
    for (double f : style_.fractions) {
        const double w = total > 0 ? width * f / total : 0;
        col_x_.push_back(x);
        col_w_.push_back(w);
        x += w;
    }
    double height = measure_row(ctx, header_);
    for (auto& row : rows_) height += measure_row(ctx, row);
    return height;
}

double Table::draw_row(cairo_t* cr, double x, double y, const Row& row, bool ruled) const {
    for (std::size_t i = 0; i < row.cells.size(); ++i)
        row.cells[i]->draw(cr, x + col_x_[i] + style_.inset_x, y + style_.inset_y);
    if (ruled) {
        const double line_y = y + row.height - style_.line_width / 2;
        cairo_save(cr);
        cairo_set_source_rgb(cr, style_.line_color.r, style_.line_color.g, style_.line_color.b);
        cairo_set_line_width(cr, style_.line_width);
        cairo_move_to(cr, x, line_y);
        cairo_line_to(cr, x + width_, line_y);
        cairo_stroke(cr);
        cairo_restore(cr);
    }
    return row.height;
}

void Table::draw_slice(cairo_t* cr, double x, double y, std::size_t begin, std::size_t end) const {
    y += draw_row(cr, x, y, header_, false);
    for (std::size_t i = begin; i < end && i < rows_.size(); ++i) y += draw_row(cr, x, y, rows_[i], true);
}

void Table::draw(cairo_t* cr, double x, double y) const { draw_slice(cr, x, y, 0, rows_.size()); }

long Table::glyph_count() const {
    long n = 0;
    for (const auto& c : header_.cells) n += c->glyph_count();
    for (const auto& row : rows_)
        for (const auto& c : row.cells) n += c->glyph_count();
    return n;
}

// ---- document

Document::Document(PageSetup setup, std::unique_ptr<Paragraph> footer)
    : setup_(setup), footer_(std::move(footer)) {}

Document& Document::add(BlockPtr block) {
    FlowItem item;
    item.spacer = dynamic_cast<Spacer*>(block.get()) != nullptr;
    item.block = std::move(block);
    flow_.push_back(std::move(item));
    return *this;
}

Document& Document::add_table(std::unique_ptr<Table> table) {
    FlowItem item;
    item.table = table.get();
    item.block = std::move(table);
    flow_.push_back(std::move(item));
    return *this;
}

Expected<std::size_t, Diagnostics> Document::paginate(LayoutContext& ctx) {
    const double top = setup_.margin;
    const double bottom = setup_.height - setup_.margin;
    const double width = setup_.width - 2 * setup_.margin;
    const double room = bottom - top;
    footer_height_ = footer_ ? footer_->measure(ctx, width) : 0;

    pages_.assign(1, Page{});
    double y = top;
    auto fits = [&](double h) { return y + h <= bottom + kEpsilon; };
    auto next_page = [&] {
        pages_.emplace_back();
        y = top;
    };

    for (const FlowItem& item : flow_) {
        const double height = item.block->measure(ctx, width);
        if (item.spacer) {
            if (y == top) continue;  // spacing never opens a page
            if (!fits(height)) {
                next_page();
                continue;
            }
            y += height;
            continue;
        }
        if (item.table && item.table->row_count() > 0) {
            const Table& t = *item.table;
            std::size_t i = 0;
            while (i < t.row_count()) {
                // A header never stands alone at the foot of a page.
                if (!fits(t.header_height() + t.row_height(i))) {
                    if (y > top) {
                        next_page();
                        continue;
                    }
                    return fail(Diagnostics{error("table row " + std::to_string(i + 1) + " needs " +
                                                      points(t.header_height() + t.row_height(i)) +
                                                      " with the header but a page holds " + points(room),
                                                  "shorten the text of that row")});
                }
                const std::size_t begin = i;
                const double slice_y = y;
                y += t.header_height();
                while (i < t.row_count() && fits(t.row_height(i))) y += t.row_height(i++);
                pages_.back().push_back({&item, slice_y, begin, i});
                if (i < t.row_count()) next_page();
            }
            continue;
        }
        if (!fits(height) && y > top) next_page();
        if (!fits(height))
            return fail(Diagnostics{error("content of height " + points(height) + " does not fit on a page of " +
                                              points(room),
                                          "shorten the notes or other long texts")});
        pages_.back().push_back({&item, y});
        y += height;
    }
    while (pages_.size() > 1 && pages_.back().empty()) pages_.pop_back();
    return pages_.size();
}

Expected<std::string, Diagnostics> Document::export_pdf() const {
    std::string out;
    cairo_surface_t* surface =
        cairo_pdf_surface_create_for_stream(append_to_string, &out, setup_.width, setup_.height);
    // Equal estimates give equal files: no creation date.
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATE_DATE, "");
    cairo_t* cr = cairo_create(surface);
    const double footer_y = setup_.height - setup_.margin + kFooterDescent * setup_.margin;
    for (const Page& page : pages_) {
        cairo_set_source_rgb(cr, setup_.background.r, setup_.background.g, setup_.background.b);
        cairo_paint(cr);
        for (const Placement& p : page) {
            if (p.item->table && p.item->table->row_count() > 0)
                p.item->table->draw_slice(cr, setup_.margin, p.y, p.row_begin, p.row_end);
            else
                p.item->block->draw(cr, setup_.margin, p.y);
        }
        if (footer_) footer_->draw(cr, setup_.margin, footer_y);
        cairo_show_page(cr);
    }
    cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS)
        return fail(Diagnostics{error(std::string("cairo: ") + cairo_status_to_string(status))});
    return out;
}

long Document::glyph_count() const {
    long n = footer_ ? footer_->glyph_count() * static_cast<long>(pages_.size()) : 0;
    for (const auto& item : flow_) n += item.block->glyph_count();
    return n;
}

long Document::rule_count() const {
    long n = 0;
    for (const auto& item : flow_) n += item.block->rule_count();
    return n;
}

}  // namespace brev::estimate::layout
