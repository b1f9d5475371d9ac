// Text of the layout layer: spans as Pango text with attributes, lines shaped
// without a PangoLayout where that gives Pango's own result, the layout
// context of a compilation, and paragraphs.
#include <hb-ot.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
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

// What a shape stands on in the text.
constexpr std::string_view kObject = "\xEF\xBF\xBC";

// The spans as one text with attributes; shapes stand on U+FFFC. The font of
// the first text span is the base; only other fonts need an attribute. Fonts
// and shapes change how text is itemized and shaped, colours only split runs,
// so they are kept apart as a PangoLayout keeps them.
struct SpanText {
    std::string text;
    const TextStyle* base = nullptr;
    PangoAttrList* shaping = pango_attr_list_new();
    PangoAttrList* colors = pango_attr_list_new();
    bool one_font = true;  // text only, all in the base font: `shaping` is empty

    SpanText(const std::vector<Span>& spans, FontDescriptions& fonts) {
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
                one_font = false;
                continue;
            }
            text += s.text;
            if (!same_font(s.style, *base)) {
                PangoAttribute* font = pango_attr_font_desc_new(fonts.of(s.style));
                set_range(font, begin, text.size());
                pango_attr_list_insert(shaping, font);
                one_font = false;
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

// Tabs and every character that ends a line or a paragraph for Pango.
bool has_break_or_tab(std::string_view text) {
    if (text.find_first_of("\t\n\v\f\r") != std::string_view::npos) return true;
    for (std::string_view mark : {"\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"})
        if (text.find(mark) != std::string_view::npos) return true;
    return false;
}

bool has_color_glyphs(hb_face_t* face) {
    return hb_ot_color_has_layers(face) || hb_ot_color_has_png(face) || hb_ot_color_has_svg(face);
}

// One item waiting for HarfBuzz. Pango has decided all it decides (font,
// script, language, features), so any thread can shape it.
struct ShapeJob {
    PangoGlyphItem* run;  // its glyph string receives the glyphs
    const std::string* text;
    hb_font_t* font;  // Pango's, borrowed
    hb_script_t script;
    hb_language_t language;
    std::vector<hb_feature_t> features;
    bool shaped = false;
};

// A working buffer for each thread that shapes, kept for the thread's life.
hb_buffer_t* thread_buffer() {
    struct Holder {
        hb_buffer_t* buffer = hb_buffer_create();
        ~Holder() { hb_buffer_destroy(buffer); }
    };
    thread_local Holder holder;
    return holder.buffer;
}

// Shapes the job exactly as Pango's shaper does (the same buffer set-up,
// context, features and glyph conversion) but straight on the font's own
// HarfBuzz font: Pango shapes through a wrapper font whose callbacks only
// change glyphs that no font has, and a line with such a glyph is left to
// Pango. HarfBuzz fonts may shape on several threads at once.
void shape(ShapeJob& job) {
    hb_buffer_t* buffer = thread_buffer();
    const PangoItem* item = job.run->item;
    const std::string& text = *job.text;
    hb_buffer_reset(buffer);
    hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
    hb_buffer_set_script(buffer, job.script);
    hb_buffer_set_language(buffer, job.language);
    hb_buffer_set_cluster_level(buffer, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_CHARACTERS);
    hb_buffer_set_flags(buffer, static_cast<hb_buffer_flags_t>(HB_BUFFER_FLAG_BOT | HB_BUFFER_FLAG_EOT));
    hb_buffer_set_invisible_glyph(buffer, PANGO_GLYPH_EMPTY);
    const int offset = item->offset, end = item->offset + item->length;
    hb_buffer_add_utf8(buffer, text.data(), offset, offset, 0);  // the text before, as context
    hb_buffer_add_utf8(buffer, text.data(), end, offset, item->length);
    hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()), end, 0);  // ... and after
    hb_shape(job.font, buffer, job.features.data(), static_cast<unsigned>(job.features.size()));

    const unsigned count = hb_buffer_get_length(buffer);
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, nullptr);
    const hb_glyph_position_t* position = hb_buffer_get_glyph_positions(buffer, nullptr);
    if (count == 0) return;
    PangoGlyphString* glyphs = job.run->glyphs;
    pango_glyph_string_set_size(glyphs, static_cast<int>(count));
    int last_cluster = -1;
    for (unsigned i = 0; i < count; ++i) {
        if (info[i].codepoint == 0) return;  // no glyph for a character
        PangoGlyphInfo& g = glyphs->glyphs[i];
        g.glyph = info[i].codepoint;
        glyphs->log_clusters[i] = static_cast<int>(info[i].cluster) - offset;
        g.attr.is_cluster_start = glyphs->log_clusters[i] != last_cluster;
        g.attr.is_color = FALSE;
        last_cluster = glyphs->log_clusters[i];
        g.geometry.width = position[i].x_advance;
        g.geometry.x_offset = position[i].x_offset;
        g.geometry.y_offset = -position[i].y_offset;
        if (g.geometry.width < 0) {
            g.geometry.width = -g.geometry.width;
            g.geometry.x_offset += g.geometry.width;
        }
    }
    job.shaped = true;
}

// Jobs this many and more are shaped on TBB's worker threads.
constexpr std::size_t kParallelJobs = 24;

void shape_all(std::vector<ShapeJob>& jobs) {
    if (jobs.size() < kParallelJobs) {
        for (ShapeJob& job : jobs) shape(job);
        return;
    }
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, jobs.size(), 4), [&jobs](const auto& range) {
        for (std::size_t i = range.begin(); i != range.end(); ++i) shape(jobs[i]);
    });
}

// A shape stands on one blank glyph per character, as wide as its box.
void shape_placeholder(PangoGlyphItem* run, const std::string& text, const PangoAttrShape* shape) {
    PangoGlyphString* glyphs = run->glyphs;
    pango_glyph_string_set_size(glyphs, run->item->num_chars);
    const char* start = text.data() + run->item->offset;
    const char* p = start;
    for (int i = 0; i < run->item->num_chars; ++i, p = g_utf8_next_char(p)) {
        PangoGlyphInfo& g = glyphs->glyphs[i];
        g.glyph = PANGO_GLYPH_EMPTY;
        g.geometry = {shape->logical_rect.width, 0, 0};
        g.attr.is_cluster_start = TRUE;
        g.attr.is_color = FALSE;
        glyphs->log_clusters[i] = static_cast<int>(p - start);
    }
}

enum class ItemPlan { Shaped, Job, Refused };

// How an item gets its glyphs as Pango would give them: a shape here and
// now, text through the shaper above when it is left to right and
// horizontal, without attributes, in a font without colour glyphs.
ItemPlan plan_item(PangoGlyphItem* run, const std::string& text, std::vector<ShapeJob>& jobs) {
    const PangoAnalysis& a = run->item->analysis;
    if (!a.font || (a.level & 1) || a.gravity != PANGO_GRAVITY_SOUTH || (a.flags & PANGO_ANALYSIS_FLAG_NEED_HYPHEN))
        return ItemPlan::Refused;
    if (a.extra_attrs) {
        const PangoAttrShape* shape = shape_attribute(run->item);
        if (!shape || a.extra_attrs->next) return ItemPlan::Refused;
        shape_placeholder(run, text, shape);
        return ItemPlan::Shaped;
    }
    hb_font_t* font = pango_font_get_hb_font(a.font);
    if (!font || has_color_glyphs(hb_font_get_face(font))) return ItemPlan::Refused;
    ShapeJob job{run,
                 &text,
                 font,
                 static_cast<hb_script_t>(g_unicode_script_to_iso15924(static_cast<GUnicodeScript>(a.script))),
                 hb_language_from_string(pango_language_to_string(a.language), -1),
                 {}};
    hb_feature_t features[32];
    guint count = 0;
    pango_font_get_features(a.font, features, G_N_ELEMENTS(features), &count);
    job.features.assign(features, features + count);
    jobs.push_back(std::move(job));
    return ItemPlan::Job;
}

PangoGlyphItem* glyph_item(PangoItem* item) {
    auto* run = g_slice_new0(PangoGlyphItem);
    run->item = item;
    run->glyphs = pango_glyph_string_new();
    return run;
}

// A run's logical box as Pango measures it: a shape's own box, repeated
// for each character, or the glyphs' boxes in their font.
PangoRectangle logical_box(const PangoGlyphItem* run) {
    PangoRectangle box{};
    if (const PangoAttrShape* shape = shape_attribute(run->item)) {
        const PangoRectangle& r = shape->logical_rect;
        const int repeats = std::max(0, run->item->num_chars - 1);
        box.x = std::min(r.x, r.x + r.width * repeats);
        box.width = std::max(r.width, r.width * (repeats + 1));
        box.y = r.y;
        box.height = r.height;
        return box;
    }
    pango_glyph_string_extents(run->glyphs, run->item->analysis.font, nullptr, &box);
    return box;
}

// Width, height and baseline as Pango measures a line: the runs' logical
// boxes side by side, joined with an empty box on the baseline.
void measure_line(ShapedLine& line) {
    PangoRectangle all{};
    int x = 0;
    for (GSList* l = line.runs; l; l = l->next) {
        const PangoRectangle box = logical_box(static_cast<const PangoGlyphItem*>(l->data));
        const int left = std::min(all.x, x + box.x);
        all.width = std::max(all.x + all.width, x + box.x + box.width) - left;
        all.x = left;
        const int top = std::min(all.y, box.y);
        all.height = std::max(all.y + all.height, box.y + box.height) - top;
        all.y = top;
        x += box.width;
    }
    line.width = all.width;
    line.height = all.height;
    line.baseline = -all.y;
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

void count_run_glyphs(GSList* runs, GlyphCounts& counts) {
    for (GSList* l = runs; l; l = l->next) {
        const auto* run = static_cast<const PangoGlyphItem*>(l->data);
        long shown = 0;
        for (int i = 0; i < run->glyphs->num_glyphs; ++i) shown += run->glyphs->glyphs[i].glyph != PANGO_GLYPH_EMPTY;
        if (!shown) continue;
        PangoFontDescription* d = pango_font_describe_with_absolute_size(run->item->analysis.font);
        char* name = pango_font_description_to_string(d);
        counts[name] += shown;
        g_free(name);
        pango_font_description_free(d);
    }
}

}  // namespace

PangoAttrShape* shape_attribute(const PangoItem* item) {
    for (GSList* a = item->analysis.extra_attrs; a; a = a->next) {
        auto* attr = static_cast<PangoAttribute*>(a->data);
        if (attr->klass->type == PANGO_ATTR_SHAPE) return reinterpret_cast<PangoAttrShape*>(attr);
    }
    return nullptr;
}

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
        return pango_attr_shape_new_with_data(&rect, &rect, new PillData{span.radius, span.fill}, copy_pill, free_pill);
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

namespace {

// A line Pango has itemized, its items waiting for their shape jobs.
struct PendingLine {
    std::unique_ptr<ShapedLine> line;   // the text so far
    std::vector<PangoGlyphItem*> runs;  // one per item, owned until the line takes them
    PangoAttrList* colors = nullptr;

    PendingLine() = default;
    PendingLine(PendingLine&& o) noexcept
        : line(std::move(o.line)), runs(std::move(o.runs)), colors(std::exchange(o.colors, nullptr)) {}
    PendingLine& operator=(PendingLine&&) = delete;
    ~PendingLine() {
        for (PangoGlyphItem* run : runs)
            if (run) pango_glyph_item_free(run);
        if (colors) pango_attr_list_unref(colors);
    }
};

GList* itemize(PangoContext* context, const std::string& text, const PangoFontDescription* base,
               PangoAttrList* others) {
    // The base font as an attribute under the others: the context's own
    // description must stay as it is for the layouts that share it.
    PangoAttrList* attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs, pango_attr_font_desc_new(base));
    if (others) pango_attr_list_splice(attrs, others, 0, 0);
    GList* items = pango_itemize(context, text.data(), 0, static_cast<int>(text.size()), attrs, nullptr);
    pango_attr_list_unref(attrs);
    return items;
}

std::optional<PendingLine> itemize_plain_line(PangoContext* context, const std::vector<Span>& spans,
                                              FontDescriptions& fonts, AsciiItems& ascii, std::vector<ShapeJob>& jobs) {
    if (spans.empty()) return std::nullopt;
    SpanText spanned(spans, fonts);
    PendingLine pending;
    pending.line = std::make_unique<ShapedLine>();
    pending.line->text = std::move(spanned.text);
    const std::string& text = pending.line->text;
    // Right-to-left text always yields an odd-levelled item, refused below.
    if (text.empty() || has_break_or_tab(text) || !g_utf8_validate(text.data(), text.size(), nullptr))
        return std::nullopt;

    const PangoFontDescription* base = fonts.of(*spanned.base);
    PangoItem* whole = spanned.one_font ? ascii.item_for(context, base, text) : nullptr;
    if (whole) {
        pending.runs.push_back(glyph_item(whole));
    } else {
        GList* items = itemize(context, text, base, spanned.shaping);
        for (GList* l = items; l; l = l->next) pending.runs.push_back(glyph_item(static_cast<PangoItem*>(l->data)));
        g_list_free(items);
    }
    pending.colors = pango_attr_list_ref(spanned.colors);

    const std::size_t first_job = jobs.size();
    for (PangoGlyphItem* run : pending.runs)
        if (plan_item(run, text, jobs) == ItemPlan::Refused) {
            jobs.resize(first_job);
            return std::nullopt;
        }
    return pending;
}

std::unique_ptr<ShapedLine> finish_plain_line(PendingLine& pending) {
    GSList* runs = nullptr;
    for (PangoGlyphItem*& run : pending.runs) {
        // Colours split runs after shaping, as in a layout: a colour change
        // inside a word keeps its kerning.
        GSList* pieces =
            pango_glyph_item_apply_attrs(std::exchange(run, nullptr), pending.line->text.data(), pending.colors);
        runs = g_slist_concat(runs, pieces);
    }
    pending.line->runs = g_slist_sort(runs, [](gconstpointer a, gconstpointer b) {
        return static_cast<const PangoGlyphItem*>(a)->item->offset -
               static_cast<const PangoGlyphItem*>(b)->item->offset;
    });
    measure_line(*pending.line);
    return std::move(pending.line);
}

}  // namespace

PangoLayout* new_span_layout(PangoContext* context, const std::vector<Span>& spans, FontDescriptions& fonts) {
    SpanText spanned(spans, fonts);
    PangoLayout* layout = pango_layout_new(context);
    pango_attr_list_splice(spanned.shaping, spanned.colors, 0, 0);
    pango_layout_set_font_description(layout, fonts.of(*spanned.base));
    pango_layout_set_text(layout, spanned.text.data(), static_cast<int>(spanned.text.size()));
    pango_layout_set_attributes(layout, spanned.shaping);
    return layout;
}

AsciiItems::~AsciiItems() {
    for (const Model& m : models_)
        if (m.item) pango_item_free(m.item);
}

const AsciiItems::Model& AsciiItems::model(PangoContext* context, const PangoFontDescription* font, bool letters) {
    for (const Model& m : models_)
        if (m.font == font && m.letters == letters) return m;
    // Every printable character of the class at once: one item means that
    // each of them comes from that item's font.
    std::string sample;
    for (char c = ' '; c <= '~'; ++c)
        if (letters || !g_ascii_isalpha(c)) sample += c;
    GList* items = itemize(context, sample, font, nullptr);
    PangoItem* item = nullptr;
    if (items && !items->next) {
        item = static_cast<PangoItem*>(items->data);
        const bool plain = !(item->analysis.level & 1) && !item->analysis.extra_attrs && item->analysis.font;
        if (!plain) item = nullptr;
    }
    if (item) items->data = nullptr;
    g_list_free_full(items, [](gpointer i) {
        if (i) pango_item_free(static_cast<PangoItem*>(i));
    });
    models_.push_back({font, letters, item});
    return models_.back();
}

PangoItem* AsciiItems::item_for(PangoContext* context, const PangoFontDescription* font, const std::string& text) {
    bool letters = false, visible = false;
    for (const char c : text) {
        if (c < ' ' || c > '~') return nullptr;
        letters = letters || g_ascii_isalpha(c);
        visible = visible || c != ' ';
    }
    if (!visible) return nullptr;  // spaces alone take their font differently
    const PangoItem* m = model(context, font, letters).item;
    if (!m) return nullptr;
    PangoItem* item = pango_item_copy(const_cast<PangoItem*>(m));
    item->offset = 0;
    item->length = static_cast<int>(text.size());
    item->num_chars = static_cast<int>(text.size());
    return item;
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
    BREV_TRY(map, thread_font_map());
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
    AsciiItems ascii;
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

void LayoutContext::lay_out_with_pango(NaturalLayout& natural, const std::vector<Span>& spans) {
    natural.layout = new_layout(spans);
    pango_layout_get_size(natural.layout, &natural.width, &natural.height);
    natural.single_line = is_single_ltr_line(natural.layout);
}

void LayoutContext::lay_out(const std::vector<const std::vector<Span>*>& many) {
    struct Waiting {
        NaturalLayout* natural;
        const std::vector<Span>* spans;
        PendingLine pending;
        std::size_t first_job, end_job;
    };
    std::vector<Waiting> waiting;
    std::vector<ShapeJob> jobs;
    for (const std::vector<Span>* spans : many) {
        auto [it, added] = cache_->layouts.try_emplace(key_of(*spans));
        if (!added) continue;
        const std::size_t first_job = jobs.size();
        if (auto pending = itemize_plain_line(context_, *spans, cache_->fonts, cache_->ascii, jobs))
            waiting.push_back({&it->second, spans, std::move(*pending), first_job, jobs.size()});
        else
            lay_out_with_pango(it->second, *spans);
    }
    shape_all(jobs);
    for (Waiting& w : waiting) {
        const bool shaped = std::all_of(jobs.begin() + w.first_job, jobs.begin() + w.end_job,
                                        [](const ShapeJob& job) { return job.shaped; });
        if (!shaped) {
            lay_out_with_pango(*w.natural, *w.spans);
            continue;
        }
        auto line = finish_plain_line(w.pending);
        w.natural->width = line->width;
        w.natural->height = line->height;
        w.natural->line = std::move(line);
    }
}

NaturalLayout LayoutContext::natural_layout(const std::vector<Span>& spans) {
    const std::string key = key_of(spans);
    auto it = cache_->layouts.find(key);
    if (it == cache_->layouts.end()) {
        lay_out({&spans});
        it = cache_->layouts.find(key);
    }
    NaturalLayout& natural = it->second;
    if (natural.layout) g_object_ref(natural.layout);
    return natural;
}

// ---- paragraph

namespace {

// Where Pango puts a line that fits into a width: left it stays put, right
// it moves by the room left over, centred by half of it (rounded to a whole
// point when both widths are whole points).
int aligned_offset(int available, int width, Align align) {
    switch (align) {
        case Align::Right: return available - width;
        case Align::Center: {
            const int offset = (available - width) / 2;
            return ((available | width) & (PANGO_SCALE - 1)) == 0 ? PANGO_UNITS_ROUND(offset) : offset;
        }
        case Align::Left: break;
    }
    return 0;
}

// The runs of the natural layout, each with the paragraph's text.
template <typename F>
void for_each_run(const NaturalLayout& natural, F&& f) {
    if (natural.line)
        for (GSList* l = natural.line->runs; l; l = l->next) f(static_cast<PangoGlyphItem*>(l->data));
    if (natural.layout)
        for (GSList* l = pango_layout_get_lines_readonly(natural.layout); l; l = l->next)
            for (GSList* r = static_cast<PangoLayoutLine*>(l->data)->runs; r; r = r->next)
                f(static_cast<PangoGlyphItem*>(r->data));
}

// Before which bytes of the natural text a word wider than `available`
// takes a break: between each two of its characters. Spaces count for no
// width, as Pango lets them hang past the line's end.
std::vector<bool> breaks_in_long_words(const NaturalLayout& natural, int available) {
    const char* text = natural.line ? natural.line->text.c_str() : pango_layout_get_text(natural.layout);
    const int bytes = static_cast<int>(std::string_view(text).size());
    std::vector<int> width(bytes, 0);  // each character's, at its first byte
    for_each_run(natural, [&](PangoGlyphItem* run) {
        std::vector<int> widths(run->item->num_chars);
        pango_glyph_item_get_logical_widths(run, text, widths.data());
        const char* p = text + run->item->offset;
        for (int w : widths) {
            width[p - text] = w;
            p = g_utf8_next_char(p);
        }
    });
    const int chars = static_cast<int>(g_utf8_strlen(text, bytes));
    std::vector<PangoLogAttr> attrs(chars + 1);
    pango_get_log_attrs(text, bytes, -1, pango_language_get_default(), attrs.data(), chars + 1);

    std::vector<bool> breaks(bytes, false);
    std::vector<int> cursors;  // byte offsets inside the current word
    long word = 0;
    auto end_word = [&] {
        if (word > available)
            for (int at : cursors) breaks[at] = true;
        cursors.clear();
        word = 0;
    };
    const char* p = text;
    for (int i = 0; i < chars; ++i, p = g_utf8_next_char(p)) {
        if (attrs[i].is_line_break) end_word();
        if (attrs[i].is_white) continue;
        if (word > 0 && attrs[i].is_cursor_position) cursors.push_back(static_cast<int>(p - text));
        word += width[p - text];
    }
    end_word();
    return breaks;
}

// Pango wraps a word wider than the line by retrying each character as the
// break, reshaping the rest of the paragraph every time: time grows with
// the square of the word. For the layout only, such a word gets a soft
// hyphen between each two characters, and Pango breaks it where, and with
// the hyphen, it would have, as words. Empty when no word is that wide.
std::vector<Span> with_breaks_in_long_words(const std::vector<Span>& spans, const NaturalLayout& natural,
                                            int available) {
    const std::vector<bool> breaks = breaks_in_long_words(natural, available);
    if (std::find(breaks.begin(), breaks.end(), true) == breaks.end()) return {};
    std::vector<Span> broken = spans;
    std::size_t offset = 0;
    for (Span& s : broken) {
        if (s.kind != Span::Kind::Text) {
            offset += kObject.size();
            continue;
        }
        std::string text;
        for (std::size_t i = 0; i < s.text.size(); ++i) {
            if (breaks[offset + i]) text += "\u00AD";
            text += s.text[i];
        }
        offset += s.text.size();
        s.text = std::move(text);
    }
    return broken;
}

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
    // Where the line fits Pango keeps it whole and only its alignment moves it.
    if ((natural_.line || natural_.single_line) && natural_.width <= available) {
        line_offset_ = aligned_offset(available, natural_.width, align_);
        if (wrapped_) g_object_unref(std::exchange(wrapped_, nullptr));
        return double(natural_.height) / PANGO_SCALE;
    }
    line_offset_ = 0;
    if (!wrapped_) {
        const std::vector<Span> broken = with_breaks_in_long_words(spans_, natural_, available);
        wrapped_ = !broken.empty()   ? ctx.new_layout(broken)
                   : natural_.layout ? pango_layout_copy(natural_.layout)
                                     : ctx.new_layout(spans_);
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

void Paragraph::solid_bands(Bands& out, double top, double height) const {
    PangoLayout* layout = wrapped_ ? wrapped_ : natural_.layout;
    if (!layout) {
        if (natural_.line) out.push_back({top, top + height});
        return;
    }
    PangoLayoutIter* iter = pango_layout_get_iter(layout);
    do {
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(iter, nullptr, &logical);
        out.push_back({top + double(logical.y) / PANGO_SCALE, top + double(logical.y + logical.height) / PANGO_SCALE});
    } while (pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);
}

void Paragraph::collect_spans(SpanLists& lists) const {
    if (!spans_.empty()) lists.push_back(&spans_);
}

void Paragraph::count_glyphs(GlyphCounts& counts) const {
    if (!wrapped_ && natural_.line) return count_run_glyphs(natural_.line->runs, counts);
    PangoLayout* layout = wrapped_ ? wrapped_ : natural_.layout;
    if (!layout) return;
    for (GSList* l = pango_layout_get_lines_readonly(layout); l; l = l->next)
        count_run_glyphs(static_cast<PangoLayoutLine*>(l->data)->runs, counts);
}

}  // namespace brev::estimate::layout
