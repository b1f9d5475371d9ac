// The markup image: colours, alpha quantisation, shapes and their outlines.
#include <gtest/gtest.h>

#include "commands/markup_raster.hpp"
#include "markup_state/markup_readers.hpp"
#include "support/export_fixtures.hpp"

namespace brev {
namespace {

using testing::decode_png;
using testing::markup_json;
using testing::Pixels;

ExportMarkup make(const Json& j) {
    auto r = ArgReader<ExportMarkup>::read(j);
    if (!r) throw std::runtime_error(r.error());
    return *r;
}

// Renders with the image's pixel (0, 0) at interface point (x0, y0).
Pixels render(const std::vector<ExportMarkup>& markups, int w = 200, int h = 200, double x0 = 0, double y0 = 0) {
    std::vector<const ExportMarkup*> refs;
    for (const auto& m : markups) refs.push_back(&m);
    auto png = render_page_markups_png(static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), x0, y0, refs);
    if (!png) throw std::runtime_error(png.error());
    return decode_png(*png);
}

TEST(MarkupRaster, ParsesHexColoursByteWise) {
    struct Case {
        const char* text;
        std::array<float, 3> rgb;
    };
    const Case cases[] = {
        {"#00ff00", {0, 1, 0}},
        {"00ff00", {0, 1, 0}},
        {"###00ff00", {0, 1, 0}},
        {"#0f0", {0, 0, 0}},
        {"#zz80ff", {0, 128 / 255.0f, 1}},
        {"+f0000", {15 / 255.0f, 0, 0}},
        {"-10000", {0, 0, 0}},
        {"#ABCDEF", {0xAB / 255.0f, 0xCD / 255.0f, 0xEF / 255.0f}},
        {"\xC3\xA9" "ff00", {0, 1, 0}},  // a two-byte character fills the first pair
        {"", {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_hex_color(c.text), c.rgb);
    }
}

TEST(MarkupRaster, DrawsNothingForLegendsAndUnknownTypes) {
    for (const auto& list : {std::vector<ExportMarkup>{},
                             std::vector<ExportMarkup>{make(markup_json("l", "legend", {{{0, 0}, {50, 0}, {50, 50}}})),
                                                       make(markup_json("u", "cloud", {{{0, 0}, {90, 90}}}))}}) {
        const Pixels p = render(list, 37, 23);
        EXPECT_EQ(p.width, 37);
        EXPECT_EQ(p.height, 23);
        for (std::size_t i = 3; i < p.rgba.size(); i += 4) ASSERT_EQ(p.rgba[i], 0) << "pixel " << i / 4;
    }
}

TEST(MarkupRaster, QuantisesAlphaByTruncation) {
    struct Case {
        Json props;
        int fill_alpha;
    };
    const Case cases[] = {
        {{{"alpha", 0.5}}, 127},
        {{{"alpha", 0.3}}, 76},
        {{{"alpha", 2}}, 255},
        {{{"alpha", -1}}, 0},
        {{{"opacity", 0.5}}, 127},
        {{{"alpha", "0.5"}, {"opacity", 0.5}}, 102},  // an ill-typed alpha does not fall back
        {Json::object(), 102},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.props.dump());
        const Pixels p = render({make(markup_json("h", "highlight", {{{20, 20}, {180, 20}, {180, 180}, {20, 180}}}, c.props))});
        EXPECT_EQ(p.at(100, 100)[3], c.fill_alpha);
        EXPECT_EQ(p.at(10, 10)[3], 0);
    }
}

TEST(MarkupRaster, AreasAreFilledAtTheirAlphaAndOutlinedOpaque) {
    const Pixels p = render({make(markup_json("a", "area", {{{20, 20}, {180, 20}, {180, 180}, {20, 180}}},
                                              {{"alpha", 0.8}, {"color", "#0000ff"}, {"thickness", 6}}))});
    EXPECT_EQ(p.at(100, 100), (std::array<std::uint8_t, 4>{0, 0, 255, 204}));
    EXPECT_EQ(p.at(20, 100)[3], 255);
    EXPECT_EQ(p.at(100, 181)[3], 255);
    EXPECT_EQ(p.at(100, 185)[3], 0);
    // Two points make no polygon.
    const Pixels flat = render({make(markup_json("a", "area", {{{20, 20}, {180, 180}}}))});
    EXPECT_EQ(flat.at(100, 100)[3], 0);
}

TEST(MarkupRaster, TriangleStandsOnItsBaseBelowThePoint) {
    // Apex s*sqrt(3)/1.5 (23.1) above the point, base s*sqrt(3)/2 (17.3) below.
    const Pixels p = render({make(markup_json("c", "count", {{{100, 100}}},
                                              {{"shape", "triangle"}, {"symbolSize", 20}, {"color", "#00ff00"}}))});
    EXPECT_EQ(p.at(100, 82), (std::array<std::uint8_t, 4>{0, 255, 0, 255}));
    EXPECT_EQ(p.at(100, 115), (std::array<std::uint8_t, 4>{0, 255, 0, 255}));
    EXPECT_EQ(p.at(100, 74)[3], 0);
    EXPECT_EQ(p.at(100, 120)[3], 0);
    // The outline is black along the base.
    const auto base = p.at(100, 117);
    EXPECT_GT(base[3], 100);
    EXPECT_LT(base[1], 120);
}

TEST(MarkupRaster, CountSymbolsCarryABlackOutlineEvenWhenTheirFillIsTransparent) {
    const Pixels p = render({make(markup_json("c", "count", {{{100, 100}}}, {{"symbolSize", 30}, {"alpha", 0}}))});
    EXPECT_EQ(p.at(100, 100)[3], 0);
    const auto ring = p.at(100, 70);  // top of the circle
    EXPECT_GT(ring[3], 100);
    EXPECT_EQ(ring[0], 0);
    EXPECT_EQ(ring[1], 0);
    EXPECT_EQ(p.at(100, 65)[3], 0);
}

TEST(MarkupRaster, CustomSymbolSizeNeedsBothExportSides) {
    const Pixels one_side = render({make(markup_json("c", "count", {{{100, 100}}},
                                                     {{"shape", "square"}, {"symbolSize", 10}, {"exportWidth", 60}}))});
    EXPECT_EQ(one_side.at(105, 100)[3], 255);
    EXPECT_EQ(one_side.at(120, 100)[3], 0);
    const Pixels both = render({make(markup_json(
        "c", "count", {{{100, 100}}}, {{"shape", "square"}, {"symbolSize", 10}, {"exportWidth", 60}, {"exportHeight", 8}}))});
    EXPECT_EQ(both.at(125, 100)[3], 255);
    EXPECT_EQ(both.at(100, 110)[3], 0);
}

TEST(MarkupRaster, NotesGetAnArrowheadAtTheirFirstPoint) {
    // Origin at (-50, -50): interface point (x, y) is pixel (x + 50, y + 50).
    const Pixels p = render({make(markup_json("n", "note", {{{0, 0}, {100, 0}}}, {{"thickness", 1.5}}))}, 200, 200, -50, -50);
    EXPECT_GT(p.at(50 + 6, 50 + 3)[3], 0);  // on the segment towards (8.66, 5)
    EXPECT_GT(p.at(50 + 6, 50 - 4)[3], 0);  // on the segment towards (8.66, -5)
    EXPECT_EQ(p.at(50 + 6, 50 + 9)[3], 0);
    EXPECT_EQ(p.at(50 + 90, 50 + 4)[3], 0);  // no arrowhead at the far end
    const Pixels single = render({make(markup_json("n", "note", {{{0, 0}}}))}, 40, 40, -20, -20);
    for (std::size_t i = 3; i < single.rgba.size(); i += 4) ASSERT_EQ(single.rgba[i], 0);
}

TEST(MarkupRaster, RefusesImagesBeyondItsLimitsWithAText) {
    auto r = render_page_markups_png(40000, 10, 0, 0, {});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind("PNG encoding failed: ", 0), 0u) << r.error();
    EXPECT_FALSE(render_page_markups_png(9000, 9000, 0, 0, {}).ok());
}

}  // namespace
}  // namespace brev
