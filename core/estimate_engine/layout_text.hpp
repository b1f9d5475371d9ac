#pragma once
// The text side of the layout layer, shared by its paragraphs and its page
// canvas: lines shaped without a PangoLayout, and the pills Pango's renderer
// draws for shape attributes.
#include <pango/pangocairo.h>

#include <memory>
#include <string>
#include <vector>

#include "estimate_engine/layout.hpp"

namespace brev::estimate::layout {

// One line of text shaped exactly as Pango shapes a line it does not wrap,
// without the cost of a PangoLayout (line breaking, iterators, lines).
struct ShapedLine {
    std::string text;
    GSList* runs = nullptr;                   // PangoGlyphItem*, left to right, owned
    int width = 0, height = 0, baseline = 0;  // Pango units

    ShapedLine() = default;
    ShapedLine(const ShapedLine&) = delete;
    ShapedLine& operator=(const ShapedLine&) = delete;
    ~ShapedLine();
};

// The font descriptions of one compilation, each built once.
class FontDescriptions {
public:
    FontDescriptions() = default;
    FontDescriptions(const FontDescriptions&) = delete;
    FontDescriptions& operator=(const FontDescriptions&) = delete;
    ~FontDescriptions();
    const PangoFontDescription* of(const TextStyle& style);

private:
    std::vector<std::pair<TextStyle, PangoFontDescription*>> fonts_;
};

bool has_unknown_glyphs(const PangoGlyphString* glyphs);

// The shape attribute an item stands for, if any.
PangoAttrShape* shape_attribute(const PangoItem* item);

// Pango's itemizer splits text by direction, script and the font of each
// character. Printable ASCII text in one font whose every printable ASCII
// character comes from one font is a single left-to-right item, its script
// Latin when it has a letter and Common when not: the same item for any
// such text but offset and length. That item, copied from one itemization
// per font and script, saves itemizing each text.
class AsciiItems {
public:
    AsciiItems() = default;
    AsciiItems(const AsciiItems&) = delete;
    AsciiItems& operator=(const AsciiItems&) = delete;
    ~AsciiItems();
    // The text's one item, or null where Pango must itemize it.
    PangoItem* item_for(PangoContext* context, const PangoFontDescription* font, const std::string& text);

private:
    struct Model {
        const PangoFontDescription* font;
        bool letters;
        PangoItem* item;  // null: this font's ASCII text needs Pango
    };
    const Model& model(PangoContext* context, const PangoFontDescription* font, bool letters);
    std::vector<Model> models_;
};

// The spans as text with attributes in a new PangoLayout.
PangoLayout* new_span_layout(PangoContext* context, const std::vector<Span>& spans, FontDescriptions& fonts);

// A pill's or a blank space's shape attribute; the pill is drawn by
// draw_shape_attribute.
PangoAttribute* new_shape_attribute(const Span& span);

// Pango's shape renderer for our shape attributes: the current point is on
// the baseline at the shape's left.
void draw_shape_attribute(cairo_t* cr, PangoAttrShape* attr, gboolean do_path, gpointer);

}  // namespace brev::estimate::layout
