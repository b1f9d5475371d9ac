// Text of the layout layer: spans as Pango text with attributes, lines shaped
// without a PangoLayout where that gives Pango's own result, the layout
// context of a compilation, and paragraphs.
#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "estimate_engine/estimate_fonts.hpp"
#include "estimate_engine/layout_text.hpp"

namespace brev::estimate::layout {
namespace {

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

PangoAttribute* new_color_attribute(const Rgb& c) {
    return pango_attr_foreground_new(channel(c.r), channel(c.g), channel(c.b));
}

// The spans as one text with attributes; shapes stand on U+FFFC. The font of
// the first text span is the base; only other fonts need an attribute. Fonts
// and shapes change how text is itemized and shaped, colours only split runs,
// so they are kept apart as a PangoLayout keeps them.
struct SpanText {
    std::string text;
    const TextStyle* base = nullptr;
    PangoAttrList* shaping = pango_attr_list_new();
    PangoAttrList* colors = pango_attr_list_new();

    SpanText(const std::vector<Span>& spans, FontDescriptions& fonts) {
        static const std::string kObject = "\xEF\xBF\xBC";
        static const TextStyle kFallback;
        for (const Span& s : spans)
            if (s.kind == Span::Kind::Text) {
                base = &s.style;
                break;
            }
        if (!base) base = &kFallback;
        for (const Span& s : spans) {
            const std::size_t begin = text.size();
            if (s.kind != Span::Kind::Text) {
                text += kObject;
                PangoAttribute* shape = new_shape_attribute(s);
                set_range(shape, begin, text.size());
                pango_attr_list_insert(shaping, shape);
                continue;
            }
            text += s.text;
            if (!same_font(s.style, *base)) {
                PangoAttribute* font = pango_attr_font_desc_new(fonts.of(s.style));
                set_range(font, begin, text.size());
                pango_attr_list_insert(shaping, font);
            }
            PangoAttribute* color = new_color_attribute(s.style.color);
            set_range(color, begin, text.size());
            pango_attr_list_insert(colors, color);
        }
    }
    SpanText(const SpanText&) = delete;
    SpanText& operator=(const SpanText&) = delete;
    ~SpanText() {
        pango_attr_list_unref(shaping);
        pango_attr_list_unref(colors);
    }
};

bool only_text(const std::vector<Span>& spans) {
    return std::all_of(spans.begin(), spans.end(), [](const Span& s) { return s.kind == Span::Kind::Text; });
}

// Tabs and every character that ends a line or a paragraph for Pango.
bool has_break_or_tab(std::string_view text) {
    if (text.find_first_of("\t\n\v\f\r") != std::string_view::npos) return true;
    for (std::string_view mark : {"\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"})
        if (text.find(mark) != std::string_view::npos) return true;
    return false;
}

PangoGlyphItem* shaped_item(PangoItem* item, const std::string& text) {
    auto* run = g_slice_new0(PangoGlyphItem);
    run->item = item;
    run->glyphs = pango_glyph_string_new();
    pango_shape_item(item, text.data(), static_cast<int>(text.size()), nullptr, run->glyphs, PANGO_SHAPE_NONE);
    return run;
}

void free_items(GList* items) { g_list_free_full(items, reinterpret_cast<GDestroyNotify>(pango_item_free)); }

// Width, height and baseline as Pango measures a line: the runs' logical
// boxes side by side.
void measure_line(ShapedLine& line) {
    int top = 0, bottom = 0;
    bool first = true;
    for (GSList* l = line.runs; l; l = l->next) {
        const auto* run = static_cast<const PangoGlyphItem*>(l->data);
        PangoRectangle logical;
        pango_glyph_string_extents(run->glyphs, run->item->analysis.font, nullptr, &logical);
        top = first ? logical.y : std::min(top, logical.y);
        bottom = first ? logical.y + logical.height : std::max(bottom, logical.y + logical.height);
        first = false;
        line.width += logical.width;
    }
    line.height = bottom - top;
    line.baseline = -top;
}

void append(std::string& key, const void* data, std::size_t n) { key.append(static_cast<const char*>(data), n); }

void append_number(std::string& key, double v) { append(key, &v, sizeof v); }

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
        append(key, &family, sizeof family);
        key += s.style.family;
        append_number(key, s.style.size);
        append_number(key, s.style.weight);
        append_color(key, s.style.color);
        append(key, &text, sizeof text);
        key += s.text;
    }
    return key;
}

bool is_single_ltr_line(PangoLayout* layout) {
    if (pango_layout_get_line_count(layout) != 1) return false;
    const PangoLayoutLine* line = pango_layout_get_line_readonly(layout, 0);
    if (line->resolved_dir != PANGO_DIRECTION_LTR) return false;
    for (GSList* l = line->runs; l; l = l->next)
        if (static_cast<const PangoGlyphItem*>(l->data)->item->analysis.level & 1) return false;
    return true;
}

long glyphs_in(GSList* runs) {
    long n = 0;
    for (GSList* l = runs; l; l = l->next) n += static_cast<const PangoGlyphItem*>(l->data)->glyphs->num_glyphs;
    return n;
}

}  // namespace

bool has_unknown_glyphs(const PangoGlyphString* glyphs) {
    for (int i = 0; i < glyphs->num_glyphs; ++i)
        if (glyphs->glyphs[i].glyph & PANGO_GLYPH_UNKNOWN_FLAG) return true;
    return false;
}

ShapedLine::~ShapedLine() { g_slist_free_full(runs, reinterpret_cast<GDestroyNotify>(pango_glyph_item_free)); }

FontDescriptions::~FontDescriptions() {
    for (auto& [style, d] : fonts_) pango_font_description_free(d);
}

const PangoFontDescription* FontDescriptions::of(const TextStyle& style) {
    for (const auto& [known, d] : fonts_)
        if (same_font(known, style)) return d;
    fonts_.emplace_back(style, font_of(style));
    return fonts_.back().second;
}

PangoAttribute* new_shape_attribute(const Span& span) {
    const int w = static_cast<int>(span.width * PANGO_SCALE);
    if (span.kind == Span::Kind::Pill) {
        const PangoRectangle rect{0, -w, w, w};
        // The attribute owns the data; copies of it get their own.
        return pango_attr_shape_new_with_data(&rect, &rect, new PillData{span.radius, span.fill}, copy_pill,
                                              free_pill);
    }
    const PangoRectangle rect{0, 0, w, 0};
    return pango_attr_shape_new(&rect, &rect);
}

void draw_shape_attribute(cairo_t* cr, PangoAttrShape* attr, gboolean do_path, gpointer) {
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

std::unique_ptr<ShapedLine> shape_plain_line(PangoContext* context, const std::vector<Span>& spans,
                                             FontDescriptions& fonts) {
    if (spans.empty() || !only_text(spans)) return nullptr;
    SpanText spanned(spans, fonts);
    auto line = std::make_unique<ShapedLine>();
    line->text = std::move(spanned.text);
    const std::string& text = line->text;
    // Right-to-left text always yields an odd-levelled item, caught below.
    if (text.empty() || has_break_or_tab(text) || !g_utf8_validate(text.data(), text.size(), nullptr)) return nullptr;

    // The base font as an attribute under the others: the context's own
    // description must stay as it is for the layouts that share it.
    PangoAttrList* shaping = pango_attr_list_new();
    pango_attr_list_insert(shaping, pango_attr_font_desc_new(fonts.of(*spanned.base)));
    pango_attr_list_splice(shaping, spanned.shaping, 0, 0);
    GList* items = pango_itemize(context, text.data(), 0, static_cast<int>(text.size()), shaping, nullptr);
    pango_attr_list_unref(shaping);

    GSList* runs = nullptr;
    bool plain = true;
    for (GList* l = items; l; l = l->next) {
        auto* item = static_cast<PangoItem*>(l->data);
        l->data = nullptr;
        PangoGlyphItem* run = shaped_item(item, text);
        if ((item->analysis.level & 1) || has_unknown_glyphs(run->glyphs)) plain = false;
        // Colours split runs after shaping, as in a layout: a colour change
        // inside a word keeps its kerning.
        GSList* pieces = pango_glyph_item_apply_attrs(run, text.data(), spanned.colors);
        runs = g_slist_concat(runs, pieces);
    }
    free_items(items);
    runs = g_slist_sort(runs, [](gconstpointer a, gconstpointer b) {
        return static_cast<const PangoGlyphItem*>(a)->item->offset - static_cast<const PangoGlyphItem*>(b)->item->offset;
    });
    line->runs = runs;
    if (!plain || !runs) return nullptr;
    measure_line(*line);
    return line;
}

PangoLayout* new_span_layout(PangoContext* context, const std::vector<Span>& spans, FontDescriptions& fonts) {
    SpanText spanned(spans, fonts);
    PangoLayout* layout = pango_layout_new(context);
    pango_attr_list_splice(spanned.shaping, spanned.colors, 0, 0);
    pango_layout_set_font_description(layout, fonts.of(*spanned.base));
    pango_layout_set_text(layout, spanned.text.data(), static_cast<int>(spanned.text.size()));
    pango_layout_set_attributes(layout, spanned.shaping);
    return layout;
}

// ---- spans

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
    // Layout in points, independent of any device: no hinting of metrics,
    // and glyphs where the font puts them rather than on whole points.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    pango_cairo_context_set_resolution(context, 72.0);
    pango_context_set_round_glyph_positions(context, FALSE);
    pango_cairo_context_set_shape_renderer(context, draw_shape_attribute, nullptr, nullptr);
    return LayoutContext(context);
}

struct LayoutContext::Cache {
    FontDescriptions fonts;
    std::unordered_map<std::string, NaturalLayout> layouts;
    ~Cache() {
        for (auto& [key, natural] : layouts)
            if (natural.layout) g_object_unref(natural.layout);
    }
};

LayoutContext::LayoutContext(PangoContext* c) : context_(c), cache_(std::make_unique<Cache>()) {}

LayoutContext::LayoutContext(LayoutContext&& o) noexcept
    : context_(std::exchange(o.context_, nullptr)), cache_(std::move(o.cache_)) {}

LayoutContext::~LayoutContext() {
    cache_.reset();
    if (context_) g_object_unref(context_);
}

PangoLayout* LayoutContext::new_layout(const std::vector<Span>& spans) {
    return new_span_layout(context_, spans, cache_->fonts);
}

NaturalLayout LayoutContext::natural_layout(const std::vector<Span>& spans) {
    auto [it, added] = cache_->layouts.try_emplace(key_of(spans));
    NaturalLayout& natural = it->second;
    if (added) {
        if (auto line = shape_plain_line(context_, spans, cache_->fonts)) {
            natural.width = line->width;
            natural.height = line->height;
            natural.line = std::move(line);
        } else {
            natural.layout = new_layout(spans);
            pango_layout_get_size(natural.layout, &natural.width, &natural.height);
            natural.single_line = is_single_ltr_line(natural.layout);
        }
    }
    if (natural.layout) g_object_ref(natural.layout);
    return natural;
}

// ---- paragraph

namespace {

std::vector<Span> without_leading_space(std::vector<Span> spans, double& indent) {
    auto text = std::find_if(spans.begin(), spans.end(), [](const Span& s) { return s.kind != Span::Kind::Space; });
    for (auto s = spans.begin(); s != text; ++s) indent += s->width;
    spans.erase(spans.begin(), text);
    return spans;
}

}  // namespace

Paragraph::Paragraph(std::vector<Span> spans, Align align, double indent)
    : spans_(without_leading_space(std::move(spans), indent)), align_(align), indent_(indent) {}

Paragraph::~Paragraph() {
    if (wrapped_) g_object_unref(wrapped_);
    if (natural_.layout) g_object_unref(natural_.layout);
}

void Paragraph::build(LayoutContext& ctx) {
    if (!natural_.line && !natural_.layout && !spans_.empty()) natural_ = ctx.natural_layout(spans_);
}

double Paragraph::natural_width(LayoutContext& ctx) {
    build(ctx);
    return indent_ + double(natural_.width) / PANGO_SCALE;
}

double Paragraph::measure(LayoutContext& ctx, double width) {
    build(ctx);
    if (spans_.empty()) return 0;
    const int available = static_cast<int>(std::max(1.0, width - indent_) * PANGO_SCALE);
    // Where the line fits Pango keeps it whole and only its alignment moves
    // it: left it stays put, right it moves by the room left over.
    const bool fits = (natural_.line || natural_.single_line) && natural_.width <= available;
    if (fits && align_ != Align::Center) {
        line_offset_ = align_ == Align::Right ? available - natural_.width : 0;
        if (wrapped_) g_object_unref(std::exchange(wrapped_, nullptr));
        return double(natural_.height) / PANGO_SCALE;
    }
    line_offset_ = 0;
    if (!wrapped_) {
        wrapped_ = natural_.layout ? pango_layout_copy(natural_.layout) : ctx.new_layout(spans_);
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

void Paragraph::draw(PageCanvas& canvas, double x, double y) const {
    x += indent_;
    if (wrapped_)
        canvas.draw_layout(wrapped_, x, y);
    else if (natural_.line)
        canvas.draw_line(*natural_.line, x, y, line_offset_);
    else if (natural_.layout)
        canvas.draw_layout(natural_.layout, x, y, line_offset_);
}

long Paragraph::glyph_count() const {
    if (!wrapped_ && natural_.line) return glyphs_in(natural_.line->runs);
    PangoLayout* layout = wrapped_ ? wrapped_ : natural_.layout;
    if (!layout) return 0;
    long n = 0;
    PangoLayoutIter* it = pango_layout_get_iter(layout);
    do {
        if (PangoLayoutRun* run = pango_layout_iter_get_run_readonly(it)) n += run->glyphs->num_glyphs;
    } while (pango_layout_iter_next_run(it));
    pango_layout_iter_free(it);
    return n;
}

}  // namespace brev::estimate::layout
