/*
 * Turns a legend markup into a filled box with an optional title and one row per item, drawn as
 * PDF content. Layout and drawing are separate: the first step reads style and items from the
 * markup's JSON properties, measures text through a callback and returns a list of shapes in
 * points, and the second sends that list to the overlay in order. List order is therefore paint
 * order, with the background first.
 */
#include "commands/legend_box.hpp"

#include <algorithm>

#include "markup_raster/markup_properties.hpp"
#include "markup_raster/markup_raster.hpp"
#include "markup_state/markup_readers.hpp"
#include "mupdf_wrapper/mupdf_doc.hpp"

namespace brev {
namespace {

using markup::export_form::LegendItem;

struct LegendStyle {
    std::array<float, 3> background;
    float box_alpha;
    std::array<float, 3> foreground;
    float font_size;
    bool show_title;
    std::string title;
};

std::string text_or(const Json& props, const char* key, const char* fallback) {
    const Json* v = property(props, key);
    return v != nullptr && v->is_string() ? v->get<std::string>() : std::string(fallback);
}

float number_or(const Json& props, const char* key, float fallback) {
    const Json* v = property(props, key);
    return v != nullptr && v->is_number() ? static_cast<float>(v->get<double>()) : fallback;
}

// A missing or wrongly typed property falls back to its default, while a number out of range is
// clamped: fontSize 50 becomes 36, alpha 0 becomes 0.1.
LegendStyle read_style(const Json& props) {
    const Json* show = property(props, "showTitle");
    return {
        parse_hex_color(text_or(props, "backgroundColor", "#ffff00")),
        std::clamp(number_or(props, "alpha", 0.9f), 0.1f, 1.0f),
        parse_hex_color(text_or(props, "color", "#000000")),
        std::clamp(number_or(props, "fontSize", 12.0f), 8.0f, 36.0f),
        show != nullptr && show->is_boolean() ? show->get<bool>() : true,
        text_or(props, "title", "Legend"),
    };
}

// Unreadable items give a legend without rows.
std::vector<LegendItem> read_items(const Json& props) {
    const Json* items = property(props, "items");
    if (items == nullptr || !items->is_array()) return {};
    auto r = ArgReader<std::vector<LegendItem>>::read(*items);
    return r ? std::move(*r) : std::vector<LegendItem>{};
}

}  // namespace

// Needs a first path of at least three points, since at() throws otherwise; points 0 and 2 are
// taken as opposite corners.
LegendLayout layout_legend_box(const markup::export_form::MarkupData& legend, const MeasureText& measure, float room) {
    const auto& path = legend.paths.at(0);
    const auto& p0 = path.at(0);
    const auto& p2 = path.at(2);
    LegendStyle style = read_style(legend.properties);
    std::vector<LegendItem> items = read_items(legend.properties);

    const float fs = style.font_size;
    const float ts = 0.85f * fs;
    // Nothing past the page is measured or drawn.
    const auto cut = [&](std::string& text) { text.resize(visible_text(text, ts, room).size()); };
    cut(style.title);
    for (auto& item : items) cut(item.name), cut(item.quantity);
    // With font size 12 and a title, ts is 10.2, hh is 10.2 + 8.5 + 6.8 = 25.5 and rh is 15.3.
    const float hh = style.show_title ? ts + 8.5f + 0.85f * std::max(0.65f * fs, 8.0f) : 8.5f;
    const float rh = 0.85f * std::max(fs + 6.0f, 15.0f);
    const float sw = 0.85f * std::clamp(fs, 10.0f, 18.0f);
    float nw = 68.0f, qw = 34.0f;
    // Kept parallel to items, so the row loop can right-align each quantity without measuring it
    // again.
    std::vector<float> quantity_widths;
    for (const auto& item : items) {
        nw = std::max(nw, measure(item.name, ts));
        quantity_widths.push_back(measure(item.quantity, ts));
        qw = std::max(qw, quantity_widths.back());
    }
    const float cw = sw + 8.5f + 6.8f + nw + 12.75f + qw + 8.5f;

    LegendLayout out;
    out.x = p0.x / 3.0f;
    out.y = p0.y / 3.0f;
    // Corners are in interface pixels, three to a point. The content sets the minimum: at font
    // size 12 with short texts cw is 148.75, so a box 300 pixels wide (100 points) grows to
    // 148.75.
    out.width = std::max((p2.x - p0.x) / 3.0f, cw);
    out.height = std::max((p2.y - p0.y) / 3.0f, static_cast<float>(items.size()) * rh + hh + 8.5f);
    const float x = out.x, y = out.y, W = out.width, H = out.height;
    const auto& fg = style.foreground;

    out.shapes.push_back(LegendRect{x, y, W, H, 1.0f, style.background, style.box_alpha, true});
    out.shapes.push_back(LegendRect{x, y, W, H, 0.425f, fg, 0.6f, false});
    if (style.show_title) {
        out.shapes.push_back(LegendText{x + 8.5f, y + 8.5f + 0.8f * ts, style.title, ts, fg});
        out.shapes.push_back(LegendRect{x, y + hh, W, 0.2125f, 0.0f, fg, 0.25f, true});
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        // b is the text baseline and t the row's top, one text size above it; the swatch is
        // centred in the row height from t.
        const float b = y + hh + ts + static_cast<float>(i) * rh;
        const float t = b - ts;
        const float swatch_y = t + (rh - sw) / 2.0f;
        out.shapes.push_back(LegendRect{x + 8.5f, swatch_y, sw, sw, 0.0f, parse_hex_color(items[i].color), 1.0f, true});
        out.shapes.push_back(LegendRect{x + 8.5f, swatch_y, sw, sw, 0.255f, fg, 0.6f, false});
        out.shapes.push_back(LegendText{x + 8.5f + sw + 6.8f, b, items[i].name, ts, fg});
        out.shapes.push_back(LegendText{x + W - 8.5f - quantity_widths[i], b, items[i].quantity, ts, fg});
        // Separators go between rows only, so three items get two.
        if (i + 1 < items.size())
            out.shapes.push_back(LegendRect{x + 8.5f, t + rh, W - 17.0f, 0.2125f, 0.0f, fg, 0.22f, true});
    }
    return out;
}

// Text is measured by the same overlay that draws it, so column widths and right alignment fit the
// drawn text.
void draw_legend_box(const PdfOverlay& overlay, const markup::export_form::MarkupData& legend, float room) {
    const LegendLayout layout = layout_legend_box(
        legend, [&](std::string_view text, float size) { return overlay.measure_text(text, size); }, room);
    for (const auto& shape : layout.shapes) {
        if (const auto* r = std::get_if<LegendRect>(&shape)) {
            overlay.draw_rect(r->x, r->y, r->w, r->h, r->line_width, r->rgb, r->alpha, r->fill);
        } else {
            const auto& t = std::get<LegendText>(shape);
            overlay.draw_text(t.x, t.y, t.text, t.size, t.rgb[0], t.rgb[1], t.rgb[2]);
        }
    }
}

}  // namespace brev
