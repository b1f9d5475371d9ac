#pragma once
// A legend markup drawn as PDF content: translucent background, border, an
// optional title with a divider, and one row per item (swatch, name and a
// right-aligned quantity). Sizes are in points.
#include <array>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "markup_state/markup_records.hpp"

namespace brev {

struct PdfOverlay;

struct LegendRect {
    float x, y, w, h;
    float line_width;
    std::array<float, 3> rgb;
    float alpha;
    bool fill;
};

struct LegendText {
    float x, y;  // start of the baseline
    std::string text;
    float size;
    std::array<float, 3> rgb;
};

using LegendShape = std::variant<LegendRect, LegendText>;

struct LegendLayout {
    float x = 0, y = 0, width = 0, height = 0;
    std::vector<LegendShape> shapes;  // in drawing order
};

// Width of a text at a size in points.
using MeasureText = std::function<float(std::string_view text, float size)>;

// The legend of a markup whose first path has at least 3 points; p0 is its
// top-left corner and p2 the drawn extent, which grows to fit the content.
// Texts are laid out only as far as `room` points (the page's diagonal).
LegendLayout layout_legend_box(const markup::export_form::MarkupData& legend, const MeasureText& measure,
                               float room = std::numeric_limits<float>::infinity());

// Lays the legend out with the overlay's text measure and draws it there.
void draw_legend_box(const PdfOverlay& overlay, const markup::export_form::MarkupData& legend, float room);

}  // namespace brev
