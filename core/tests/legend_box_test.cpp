// Legend box geometry: defaults, growth to the content, clamps and rows.
#include <gtest/gtest.h>

#include "commands/legend_box.hpp"
#include "markup_state/markup_readers.hpp"
#include "support/export_fixtures.hpp"

namespace brev {
namespace {

using markup::export_form::MarkupData;

// Builds the markup as JSON and reads it back, so the properties pass through the same reader as a
// markup argument. The corners run from (x0, y0), which makes that the first point. The layouts
// expected below are a third of these coordinates: 900 by 600 gives 300 by 200.
MarkupData legend(double x0, double y0, double x2, double y2, Json props = Json::object()) {
    auto r = ArgReader<MarkupData>::read(
        testing::markup_json("l", "legend", {{{x0, y0}, {x2, y0}, {x2, y2}, {x0, y2}}}, std::move(props)));
    // Thrown so that a markup that does not read fails the test with the reader's own message.
    if (!r) throw std::runtime_error(r.error());
    return *r;
}

// Every text 6 points per byte wide.
float six_per_byte(std::string_view text, float) { return 6.0f * static_cast<float>(text.size()); }

// Keeps the drawing order, so an index in the tests counts the rectangles as drawn, with the texts
// left out.
std::vector<LegendRect> rects(const LegendLayout& l) {
    std::vector<LegendRect> out;
    for (const auto& s : l.shapes)
        if (auto r = std::get_if<LegendRect>(&s)) out.push_back(*r);
    return out;
}
std::vector<LegendText> texts(const LegendLayout& l) {
    std::vector<LegendText> out;
    for (const auto& s : l.shapes)
        if (auto t = std::get_if<LegendText>(&s)) out.push_back(*t);
    return out;
}

TEST(LegendBox, EmptyLegendDrawnSmallGrowsToTheDefaultContent) {
    const LegendLayout l = layout_legend_box(legend(30, 60, 33, 63), six_per_byte);
    EXPECT_FLOAT_EQ(l.x, 10);
    EXPECT_FLOAT_EQ(l.y, 20);
    // The drawn box is only 1 by 1, so the content decides. The width is the sum written out for
    // the wide row further down, with a name column of 68 in place of 168; the height is the 25.5
    // of the header and 8.5 below it.
    EXPECT_FLOAT_EQ(l.width, 148.75f);
    EXPECT_FLOAT_EQ(l.height, 34);
    const auto r = rects(l);
    ASSERT_EQ(r.size(), 3u);  // background, border, divider
    EXPECT_TRUE(r[0].fill);
    EXPECT_FLOAT_EQ(r[0].alpha, 0.9f);
    EXPECT_EQ(r[0].rgb, (std::array<float, 3>{1, 1, 0}));
    EXPECT_FALSE(r[1].fill);
    EXPECT_FLOAT_EQ(r[1].line_width, 0.425f);
    EXPECT_FLOAT_EQ(r[1].alpha, 0.6f);
    // The divider is a thin rectangle at the lower edge of the header.
    EXPECT_FLOAT_EQ(r[2].y, 20 + 25.5f);
    EXPECT_FLOAT_EQ(r[2].h, 0.2125f);
    const auto t = texts(l);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].text, "Legend");
    EXPECT_FLOAT_EQ(t[0].size, 10.2f);
    EXPECT_FLOAT_EQ(t[0].x, 18.5f);
    EXPECT_FLOAT_EQ(t[0].y, 20 + 8.5f + 0.8f * 10.2f);
}

TEST(LegendBox, RowsAreMeasuredAndQuantitiesRightAligned) {
    const Json items = Json::parse(
        R"([{"name":"Partition walls","color":"#00ff00","quantity":"12.5 m"},{"name":"Doors","color":"bad","quantity":"7"}])");
    // Drawn larger than the content: the drawn size stays, rows at the top.
    const LegendLayout l =
        layout_legend_box(legend(0, 0, 900, 600, {{"items", items}, {"fontSize", 12}}), six_per_byte);
    EXPECT_FLOAT_EQ(l.width, 300);
    EXPECT_FLOAT_EQ(l.height, 200);
    const auto t = texts(l);
    ASSERT_EQ(t.size(), 5u);
    // Row height, header height, text size and swatch size at font size 12, each scaled by 0.85:
    // 18, 30, 12 and 12 before scaling.
    const float rh = 15.3f, hh = 25.5f, ts = 10.2f, sw = 10.2f;
    EXPECT_EQ(t[1].text, "Partition walls");
    EXPECT_FLOAT_EQ(t[1].x, 8.5f + sw + 6.8f);
    EXPECT_FLOAT_EQ(t[1].y, hh + ts);
    EXPECT_EQ(t[2].text, "12.5 m");
    // Six bytes measure 36, so the text starts at 255.5 and ends at 291.5, which is 8.5 inside the
    // right edge. The shorter "7" starts further right and ends at the same place.
    EXPECT_FLOAT_EQ(t[2].x, 300 - 8.5f - 36);
    EXPECT_FLOAT_EQ(t[4].y, hh + ts + rh);
    EXPECT_FLOAT_EQ(t[4].x, 300 - 8.5f - 6);
    const auto r = rects(l);
    // background, border, divider, then swatch fill and outline per row, one separator between rows.
    ASSERT_EQ(r.size(), 3u + 2 + 1 + 2);
    EXPECT_EQ(r[3].rgb, (std::array<float, 3>{0, 1, 0}));
    // Centred in the row: (15.3 - 10.2) / 2 leaves 2.55 above and below the swatch.
    EXPECT_FLOAT_EQ(r[3].y, hh + (rh - sw) / 2);
    // Index 5 follows the fill and outline of the first swatch; the line is inset by 8.5 on both
    // sides.
    EXPECT_FLOAT_EQ(r[5].y, hh + rh);
    EXPECT_FLOAT_EQ(r[5].w, 300 - 17);
    EXPECT_FLOAT_EQ(r[5].alpha, 0.22f);
    EXPECT_EQ(r[6].rgb, (std::array<float, 3>{0, 0, 0}));  // an unreadable colour gives a black swatch

    // Wide names widen the name column: content width grows past the drawn one.
    const Json wide = Json::parse(R"([{"name":"A very long item name indeed","color":"#000000","quantity":"1"}])");
    const LegendLayout w = layout_legend_box(legend(0, 0, 3, 3, {{"items", wide}}), six_per_byte);
    // The name has 28 bytes and measures 168. The quantity measures only 6, but its column stays
    // 34 wide, so the total is 248.75.
    EXPECT_FLOAT_EQ(w.width, 10.2f + 8.5f + 6.8f + 6 * 28 + 12.75f + 34 + 8.5f);
    EXPECT_FLOAT_EQ(w.height, rh + hh + 8.5f);
}

TEST(LegendBox, StyleClampsAndFallbacks) {
    struct Case {
        const char* what;
        Json props;
        float text_size;  // title size, or of the first text
        std::size_t texts;
        float alpha;
    };
    // Font sizes are held between 8 and 36 before scaling, so 4 gives 6.8 and 50 gives 30.6; an
    // alpha of 0 is raised to 0.1. Only a boolean false hides the title, the text "false" does
    // not. An item whose quantity is a number makes the list unreadable, and the legend is then
    // laid out without rows.
    const Case cases[] = {
        {"font size below the range", {{"fontSize", 4}}, 0.85f * 8, 1, 0.9f},
        {"font size above the range", {{"fontSize", 50}}, 0.85f * 36, 1, 0.9f},
        {"alpha below the range", {{"alpha", 0}}, 10.2f, 1, 0.1f},
        {"no title", {{"showTitle", false}}, 0, 0, 0.9f},
        {"title flag as text shows it", {{"showTitle", "false"}}, 10.2f, 1, 0.9f},
        {"items that do not read",
         {{"items", Json::parse(R"([{"name":"a","color":"#fff","quantity":3}])")}},
         10.2f,
         1,
         0.9f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const LegendLayout l = layout_legend_box(legend(0, 0, 1, 1, c.props), six_per_byte);
        const auto t = texts(l);
        ASSERT_EQ(t.size(), c.texts);
        // Without a title there is no text to measure, so the text_size of that case is not used.
        if (!t.empty()) EXPECT_FLOAT_EQ(t[0].size, c.text_size);
        EXPECT_FLOAT_EQ(rects(l)[0].alpha, c.alpha);
    }
    // Without a title the first row's top is 8.5 below the box's top.
    const Json one = Json::parse(R"([{"name":"a","color":"#ffffff","quantity":"1"}])");
    const auto t = texts(layout_legend_box(legend(0, 0, 1, 1, {{"showTitle", false}, {"items", one}}), six_per_byte));
    // A row's text is placed one text size, 10.2, below the top of its row; taking that away
    // leaves the top itself.
    EXPECT_FLOAT_EQ(t[0].y - 10.2f, 8.5f);
}

TEST(LegendBox, DrawnTowardsTheTopLeftStandsAtItsFirstPoint) {
    // The box stands at a third of the first point and not at the smallest corner, which would be
    // 10. The drawn extent of 90 towards the top left does not count as a size, otherwise the
    // height would be 90 and not 34.
    const LegendLayout l = layout_legend_box(legend(300, 300, 30, 30), six_per_byte);
    EXPECT_FLOAT_EQ(l.x, 100);
    EXPECT_FLOAT_EQ(l.y, 100);
    EXPECT_FLOAT_EQ(l.width, 148.75f);
    EXPECT_FLOAT_EQ(l.height, 34);
}

}  // namespace
}  // namespace brev
