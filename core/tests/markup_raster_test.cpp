// The markup image: colours, alpha quantisation, shapes and their outlines.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include "markup_raster/markup_raster.hpp"
#include "markup_state/markup_readers.hpp"
#include "support/export_fixtures.hpp"

namespace brev {
namespace {

using testing::decode_png;
using testing::markup_json;
using testing::Pixels;

// Turns a rejected record into an exception carrying the reader's own text, so a fixture with a
// mistake in it fails its test with that text and the result is dereferenced only when it holds a
// value.
ExportMarkup make(const Json& j) {
    auto r = ArgReader<ExportMarkup>::read(j);
    if (!r) throw std::runtime_error(r.error());
    return *r;
}

// Renders with the image's pixel (0, 0) at interface point (x0, y0).
Pixels render(const std::vector<ExportMarkup>& markups, int w = 200, int h = 200, double x0 = 0, double y0 = 0) {
    // The renderer takes pointers, and these point into the caller's vector, which outlives the
    // call.
    std::vector<const ExportMarkup*> refs;
    for (const auto& m : markups) refs.push_back(&m);
    // The casts narrow to 16 bits, so w and h must lie within 0 to 65535; a larger size would wrap
    // and render a different image.
    auto png = render_page_markups_png(static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), x0, y0, refs);
    if (!png) throw std::runtime_error(png.error());
    return decode_png(*png);
}

// A colour is read as three two-byte channels once any leading # signs are gone. A text too short
// for three pairs is black as a whole, so "#0f0" gives no green at all, while an unreadable pair
// zeroes only its own channel: in "#zz80ff" red becomes 0 and 80 and ff still count.
TEST(MarkupRaster, ParsesHexColoursByteWise) {
    struct Case {
        const char* text;
        std::array<float, 3> rgb;
    };
    // Signs are part of the pair they stand in: "+f" reads as 15, and "-1" ends up as 0, not as a
    // negative channel.
    const Case cases[] = {
        {"#00ff00", {0, 1, 0}},
        {"00ff00", {0, 1, 0}},
        {"###00ff00", {0, 1, 0}},
        {"#0f0", {0, 0, 0}},
        {"#zz80ff", {0, 128 / 255.0f, 1}},
        {"+f0000", {15 / 255.0f, 0, 0}},
        {"-10000", {0, 0, 0}},
        {"#ABCDEF", {0xAB / 255.0f, 0xCD / 255.0f, 0xEF / 255.0f}},
        {"\xC3\xA9"
         "ff00",
         {0, 1, 0}},  // a two-byte character fills the first pair
        {"", {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The floats are compared exactly, so an expected channel has to be written as the same
        // division by 255.0f that gives the parsed value.
        EXPECT_EQ(parse_hex_color(c.text), c.rgb);
    }
}

TEST(MarkupRaster, DrawsNothingForLegendsAndUnknownTypes) {
    // The first list is empty; the second holds a legend and an unknown type whose points would
    // leave ink if they were drawn like the other types.
    for (const auto& list : {std::vector<ExportMarkup>{},
                             std::vector<ExportMarkup>{make(markup_json("l", "legend", {{{0, 0}, {50, 0}, {50, 50}}})),
                                                       make(markup_json("u", "cloud", {{{0, 0}, {90, 90}}}))}}) {
        // Width and height differ so that an exchange of the two would show in the size checks.
        const Pixels p = render(list, 37, 23);
        EXPECT_EQ(p.width, 37);
        EXPECT_EQ(p.height, 23);
        // Starting at 3 and stepping by 4 visits the alpha byte of each RGBA pixel.
        for (std::size_t i = 3; i < p.rgba.size(); i += 4) ASSERT_EQ(p.rgba[i], 0) << "pixel " << i / 4;
    }
}

// Alpha times 255 is cut, not rounded: 0.5 gives 127.5 and becomes 127, 0.3 gives 76.5 and becomes
// 76. Rounding up would give 128 and 77.
TEST(MarkupRaster, QuantisesAlphaByTruncation) {
    struct Case {
        Json props;
        int fill_alpha;
    };
    // Values outside 0 to 1 are clamped first, so 2 gives 255 and -1 gives 0. The 102 is 0.4 *
    // 255, the highlight's default when no alpha can be used; opacity counts only when alpha is
    // absent.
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
        const Pixels p =
            render({make(markup_json("h", "highlight", {{{20, 20}, {180, 20}, {180, 180}, {20, 180}}}, c.props))});
        // The first probe is the middle of the square, well away from its edges; the second lies
        // outside it and must stay clear.
        EXPECT_EQ(p.at(100, 100)[3], c.fill_alpha);
        EXPECT_EQ(p.at(10, 10)[3], 0);
    }
}

TEST(MarkupRaster, AreasAreFilledAtTheirAlphaAndOutlinedOpaque) {
    const Pixels p = render({make(markup_json("a", "area", {{{20, 20}, {180, 20}, {180, 180}, {20, 180}}},
                                              {{"alpha", 0.8}, {"color", "#0000ff"}, {"thickness", 6}}))});
    // 0.8 * 255 is 204, and the blue comes back at full strength because the decoded pixels are
    // read as straight colour.
    EXPECT_EQ(p.at(100, 100), (std::array<std::uint8_t, 4>{0, 0, 255, 204}));
    // The outline is centred on the edge and ignores the fill's alpha. At thickness 6 the bottom
    // edge at y = 180 covers 177 to 183, so row 181 is opaque and row 185 is clear.
    EXPECT_EQ(p.at(20, 100)[3], 255);
    EXPECT_EQ(p.at(100, 181)[3], 255);
    EXPECT_EQ(p.at(100, 185)[3], 0);
    // Two points make no polygon.
    const Pixels flat = render({make(markup_json("a", "area", {{{20, 20}, {180, 180}}}))});
    // This pixel lies on the line between the two points, so a clear result shows that the outline
    // is dropped along with the fill.
    EXPECT_EQ(flat.at(100, 100)[3], 0);
}

TEST(MarkupRaster, TriangleStandsOnItsBaseBelowThePoint) {
    // Apex s*sqrt(3)/1.5 (23.1) above the point, base s*sqrt(3)/2 (17.3) below.
    const Pixels p = render({make(
        markup_json("c", "count", {{{100, 100}}}, {{"shape", "triangle"}, {"symbolSize", 20}, {"color", "#00ff00"}}))});
    // With the point at y = 100 the apex is at 76.9 and the base at 117.3. Rows 82 and 115 are
    // inside, near either end; rows 74 and 120 are just past them.
    EXPECT_EQ(p.at(100, 82), (std::array<std::uint8_t, 4>{0, 255, 0, 255}));
    EXPECT_EQ(p.at(100, 115), (std::array<std::uint8_t, 4>{0, 255, 0, 255}));
    EXPECT_EQ(p.at(100, 74)[3], 0);
    EXPECT_EQ(p.at(100, 120)[3], 0);
    // The outline is black along the base.
    const auto base = p.at(100, 117);
    // Bounds stand in for exact values because this row can mix the green fill, the black stroke
    // and clear background where the edge is anti-aliased.
    EXPECT_GT(base[3], 100);
    EXPECT_LT(base[1], 120);
}

TEST(MarkupRaster, CountSymbolsCarryABlackOutlineEvenWhenTheirFillIsTransparent) {
    const Pixels p = render({make(markup_json("c", "count", {{{100, 100}}}, {{"symbolSize", 30}, {"alpha", 0}}))});
    // Alpha 0 empties the middle, so whatever ink the ring shows next comes from the outline
    // alone.
    EXPECT_EQ(p.at(100, 100)[3], 0);
    // symbolSize acts as the circle's radius: 100 - 30 puts its top at y = 70, and y = 65 is
    // already outside.
    const auto ring = p.at(100, 70);  // top of the circle
    EXPECT_GT(ring[3], 100);
    EXPECT_EQ(ring[0], 0);
    EXPECT_EQ(ring[1], 0);
    EXPECT_EQ(p.at(100, 65)[3], 0);
}

TEST(MarkupRaster, CustomSymbolSizeNeedsBothExportSides) {
    const Pixels one_side = render({make(
        markup_json("c", "count", {{{100, 100}}}, {{"shape", "square"}, {"symbolSize", 10}, {"exportWidth", 60}}))});
    // With only exportWidth given, symbolSize still rules. Had the width of 60 been used, the
    // square would reach x = 130 and ink the pixel at 120.
    EXPECT_EQ(one_side.at(105, 100)[3], 255);
    EXPECT_EQ(one_side.at(120, 100)[3], 0);
    const Pixels both = render(
        {make(markup_json("c", "count", {{{100, 100}}},
                          {{"shape", "square"}, {"symbolSize", 10}, {"exportWidth", 60}, {"exportHeight", 8}}))});
    // With both sides given the symbol is 60 by 8 around the point: x from 70 to 130 and y from 96
    // to 104. So 125 is inked across, and 110 is clear below.
    EXPECT_EQ(both.at(125, 100)[3], 255);
    EXPECT_EQ(both.at(100, 110)[3], 0);
}

TEST(MarkupRaster, NotesGetAnArrowheadAtTheirFirstPoint) {
    // Origin at (-50, -50): interface point (x, y) is pixel (x + 50, y + 50).
    const Pixels p =
        render({make(markup_json("n", "note", {{{0, 0}, {100, 0}}}, {{"thickness", 1.5}}))}, 200, 200, -50, -50);
    // Each arm is 10 long at 30 degrees to the line, hence (8.66, 5). At x = 6 an arm is 3.46 away
    // from the line; pixel row n covers n to n + 1, so that falls in row 3 on one side and in row
    // -4 on the other.
    EXPECT_GT(p.at(50 + 6, 50 + 3)[3], 0);  // on the segment towards (8.66, 5)
    EXPECT_GT(p.at(50 + 6, 50 - 4)[3], 0);  // on the segment towards (8.66, -5)
    EXPECT_EQ(p.at(50 + 6, 50 + 9)[3], 0);
    EXPECT_EQ(p.at(50 + 90, 50 + 4)[3], 0);  // no arrowhead at the far end
    const Pixels single = render({make(markup_json("n", "note", {{{0, 0}}}))}, 40, 40, -20, -20);
    // With a single point there is no direction for an arrowhead and no line, so the whole image
    // stays clear.
    for (std::size_t i = 3; i < single.rgba.size(); i += 4) ASSERT_EQ(single.rgba[i], 0);
}

TEST(MarkupRaster, RefusesImagesBeyondItsLimitsWithAText) {
    // 40000 x 10 is only 400,000 pixels, fewer than images accepted elsewhere in these tests, so
    // it is refused for its long side. 9000 x 9000 has much shorter sides but 81 million pixels.
    for (auto [w, h] : {std::pair{40000, 10}, std::pair{9000, 9000}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        // Both sizes fit in 16 bits, so the casts leave them unchanged and the refusal comes from
        // the renderer.
        auto png = render_page_markups_png(static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), 0, 0, {});
        ASSERT_FALSE(png.ok());
        EXPECT_EQ(png.error(), "PNG encoding failed: a markup image of " + std::to_string(w) + " x " +
                                   std::to_string(h) + " pixels is too large");
    }
    // A stamp is painted in bands and may hold a whole large sheet, up to its own bound.
    MarkupStamper stamper;
    // The long side is refused here too, while the square has to grow to 400 million pixels to go
    // past the stamper's bound.
    for (auto [w, h] : {std::pair{40000, 10}, std::pair{20000, 20000}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        auto stamp = stamper.render(static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), 0, 0, {});
        ASSERT_FALSE(stamp.ok());
        EXPECT_EQ(stamp.error(), "PNG encoding failed: a markup image of " + std::to_string(w) + " x " +
                                     std::to_string(h) + " pixels is too large");
    }
}

// The PNG's own straight RGBA bytes, without a round trip through
// premultiplied pixels.
std::vector<std::uint8_t> png_rgba(const std::vector<std::uint8_t>& png) {
    // libpng's simplified reader needs a zeroed struct with its version set before the first call.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    EXPECT_TRUE(png_image_begin_read_from_memory(&image, png.data(), png.size()));
    // The format is chosen after the header is read, because that call fills in the file's own
    // format, and before PNG_IMAGE_SIZE, which computes the buffer size from it.
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> out(PNG_IMAGE_SIZE(image));
    EXPECT_TRUE(png_image_finish_read(&image, nullptr, out.data(), 0, nullptr));
    return out;
}

// The caller must know the exact unpacked size. zlib takes length as the room available and writes
// back the bytes produced, so a longer stream fails with an error code and a shorter one fails the
// length check.
std::vector<std::uint8_t> inflate_all(const std::vector<std::uint8_t>& stream, std::size_t size) {
    std::vector<std::uint8_t> out(size);
    uLongf length = size;
    EXPECT_EQ(uncompress(out.data(), &length, stream.data(), stream.size()), Z_OK);
    EXPECT_EQ(length, size);
    return out;
}

TEST(MarkupRaster, StampHoldsThePixelsOfThePngImage) {
    // Wide enough to be painted in bands of 256 rows; the origin's fraction
    // keeps the band edges off the markups' own grid. Each markup below
    // reaches across a band edge (interface y 268.25 and 524.25) from the
    // side its points are not on.
    const double x0 = -0.375, y0 = 12.25;
    // The line at y = 255, 30 thick, spans 240 to 270 and so crosses 268.25; the first triangle,
    // placed at 290, has its apex at 266.9. A band that skipped markups by their points alone
    // would lose such parts.
    const std::vector<ExportMarkup> markups{
        make(markup_json(
            "a", "area",
            {{{40, 100}, {900, 100}, {900, 700}, {40, 700}}, {{200, 300}, {200, 400}, {400, 400}, {400, 300}}},
            {{"alpha", 0.35}, {"color", "#3366ff"}, {"thickness", 3}})),
        make(markup_json("l", "linear", {{{1000, 255}, {3000, 255}}}, {{"thickness", 30}, {"color", "#ff8000"}})),
        make(markup_json("c", "count", {{{1200, 290}, {1300, 246}}},
                         {{"shape", "triangle"}, {"symbolSize", 20}, {"color", "#00aa00"}, {"alpha", 0.6}})),
        make(markup_json("c2", "count", {{{1500, 280}}},
                         {{"symbolSize", 10}, {"exportWidth", 40}, {"exportHeight", 40}})),
        make(markup_json("n", "note", {{{3300, 530}, {3900, 530}}}, {{"thickness", 8}, {"color", "#aa00aa"}})),
        make(markup_json("h", "highlight", {{{2000, 500}, {2600, 500}, {2600, 560}, {2000, 560}}},
                         {{"color", "#ffff00"}})),
        make(markup_json("d", "draw", {{{100, 590}, {180, 520}, {260, 610}}}, {{"thickness", 2.5}}))};
    std::vector<const ExportMarkup*> refs;
    for (const auto& m : markups) refs.push_back(&m);
    // 600 rows make two full bands and a last one of 88 rows.
    const int w = 4100, h = 600;
    auto png = render_page_markups_png(w, h, x0, y0, refs);
    ASSERT_TRUE(png.ok()) << png.error();
    const std::vector<std::uint8_t> expected = png_rgba(*png);
    // The size is asserted before the pixel loop below, which indexes this buffer without further
    // checks.
    ASSERT_EQ(expected.size(), std::size_t{w} * h * 4);
    MarkupStamper stamper;
    auto stamp = stamper.render(w, h, x0, y0, refs);
    ASSERT_TRUE(stamp.ok()) << stamp.error();
    ASSERT_EQ(stamp->width, w);
    ASSERT_EQ(stamp->height, h);

    const std::size_t pixels = std::size_t{w} * h;
    std::vector<std::uint8_t> rgb = inflate_all(stamp->rgb, pixels * 3);
    const std::vector<std::uint8_t> alpha = inflate_all(stamp->alpha, pixels);
    // Each colour byte is stored as the difference from the same channel one pixel to the left,
    // modulo 256. A row's first pixel is stored as it is, hence the + 3. The loop must run left to
    // right, since it adds bytes already restored: 250 followed by a stored 10 gives 260, which
    // wraps to 4. Alpha has no predictor.
    for (std::size_t row = 0; row < std::size_t{h}; ++row)  // undo the predictor
        for (std::size_t i = row * w * 3 + 3; i < (row + 1) * w * 3; ++i)
            rgb[i] = static_cast<std::uint8_t>(rgb[i] + rgb[i - 3]);
    std::size_t inked = 0;
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t* want = &expected[i * 4];
        // The match is exact, clear pixels and their colour bytes included, so both paths must
        // round in the same way.
        ASSERT_EQ(alpha[i], want[3]) << "pixel " << i % w << ", " << i / w;
        for (int c = 0; c < 3; ++c) ASSERT_EQ(rgb[i * 3 + c], want[c]) << "pixel " << i % w << ", " << i / w;
        inked += want[3] != 0;
    }
    // Two blank images would also be equal; this demands ink on more than 246,000 of the 2,460,000
    // pixels.
    EXPECT_GT(inked, pixels / 10);
    // The stamper keeps its memory between pages: a second page is its own.
    auto again = stamper.render(64, 32, 0, 0, {});
    ASSERT_TRUE(again.ok());
    // The second page is smaller and has no markups, so any ink found here would be left over from
    // the first.
    for (std::uint8_t a : inflate_all(again->alpha, 64 * 32)) ASSERT_EQ(a, 0);
}

// A stamp's straight RGBA pixels: both planes inflated, the predictor undone.
std::vector<std::uint8_t> stamp_rgba(const MarkupStamp& stamp) {
    // Both sizes are std::size_t, which keeps the products out of 32-bit arithmetic.
    const std::size_t w = stamp.width, pixels = w * stamp.height;
    std::vector<std::uint8_t> rgb = inflate_all(stamp.rgb, pixels * 3);
    const std::vector<std::uint8_t> alpha = inflate_all(stamp.alpha, pixels);
    std::vector<std::uint8_t> out(pixels * 4);
    for (std::size_t i = 0; i < pixels; ++i) {
        // The first pixel of a row has no left neighbour and is taken as stored. For the others,
        // pixel i - 1 was restored in the previous round of the loop.
        if (i % w != 0)
            for (int c = 0; c < 3; ++c)
                rgb[i * 3 + c] = static_cast<std::uint8_t>(rgb[i * 3 + c] + rgb[(i - 1) * 3 + c]);
        for (int c = 0; c < 3; ++c) out[i * 4 + c] = rgb[i * 3 + c];
        out[i * 4 + 3] = alpha[i];
    }
    return out;
}

TEST(MarkupRaster, InkedTilesHoldTheWholeStampsPixelsInImagesThatDoNotTouch) {
    // A count near the top-left, a line across the first row of tiles, a
    // note low down and an area at the far corner; most tiles are clear.
    const double x0 = -0.375, y0 = 12.25;
    const std::vector<ExportMarkup> markups{
        make(markup_json("c", "count", {{{100, 100}}}, {{"symbolSize", 12}, {"color", "#00aa00"}, {"alpha", 0.6}})),
        make(markup_json("l", "linear", {{{600, 60}, {1300, 60}}}, {{"thickness", 6}, {"color", "#ff8000"}})),
        make(markup_json("n", "note", {{{300, 700}, {420, 690}}}, {{"thickness", 2}, {"color", "#aa00aa"}})),
        make(markup_json("a", "area", {{{1350, 800}, {1600, 800}, {1600, 1000}, {1350, 1000}}},
                         {{"alpha", 0.35}, {"color", "#3366ff"}, {"thickness", 3}}))};
    std::vector<const ExportMarkup*> refs;
    for (const auto& m : markups) refs.push_back(&m);
    const int w = 1500, h = 900;
    MarkupStamper stamper;
    // The single whole-page stamp is the reference that the separate images are checked against.
    auto whole = stamper.render(w, h, x0, y0, refs);
    ASSERT_TRUE(whole.ok()) << whole.error();
    const std::vector<std::uint8_t> expected = stamp_rgba(*whole);
    auto tiles = stamper.render_inked(w, h, x0, y0, refs);
    ASSERT_TRUE(tiles.ok()) << tiles.error();

    // Starts clear, so a page pixel that no image covers reads as transparent when the pieces are
    // put together.
    std::vector<std::uint8_t> tiled(expected.size(), 0);
    std::vector<bool> covered(std::size_t{w} * h, false);
    for (const MarkupStampTile& t : *tiles) {
        // An image starts on the tile grid but may span several tiles. The next two checks keep it
        // inside the page and so keep the index below in range.
        ASSERT_EQ(t.col % kStampTileSide, 0u);
        ASSERT_EQ(t.row % kStampTileSide, 0u);
        ASSERT_LE(t.col + t.stamp.width, std::uint32_t{w});
        ASSERT_LE(t.row + t.stamp.height, std::uint32_t{h});
        const std::vector<std::uint8_t> px = stamp_rgba(t.stamp);
        for (std::size_t y = 0; y < t.stamp.height; ++y)
            for (std::size_t x = 0; x < t.stamp.width; ++x) {
                // Moves from the image's own pixel to its place in the page, whose rows are w
                // pixels long.
                const std::size_t at = (t.row + y) * w + t.col + x;
                ASSERT_FALSE(covered[at]) << "tiles overlap at " << at % w << ", " << at / w;
                covered[at] = true;
                std::copy_n(&px[(y * t.stamp.width + x) * 4], 4, &tiled[at * 4]);
            }
    }
    std::size_t inked = 0, stamped = 0;
    for (std::size_t i = 0; i < covered.size(); ++i) {
        const bool ink = expected[i * 4 + 3] != 0;
        inked += ink;
        stamped += covered[i];
        // A pixel may be left out only if it is clear in the whole stamp; one that is covered must
        // match in all four bytes, inked or not.
        ASSERT_TRUE(covered[i] || !ink) << "ink left out at " << i % w << ", " << i / w;
        if (covered[i])
            ASSERT_TRUE(std::equal(&tiled[i * 4], &tiled[i * 4] + 4, &expected[i * 4])) << i % w << ", " << i / w;
    }
    // Inked cells of the tile grid, and the cells each image spans.
    const int cols = (w + kStampTileSide - 1) / kStampTileSide, rows = (h + kStampTileSide - 1) / kStampTileSide;
    std::vector<bool> cell_ink(std::size_t(cols) * rows, false);
    for (std::size_t i = 0; i < covered.size(); ++i)
        if (expected[i * 4 + 3] != 0) cell_ink[(i / w / kStampTileSide) * cols + (i % w) / kStampTileSide] = true;
    // A range of cells whose c1 and r1 are one past the last cell.
    struct Cells {
        int c0, r0, c1, r1;
    };
    std::vector<Cells> boxes;
    for (const MarkupStampTile& t : *tiles) {
        // The start divides evenly because it lies on the grid. The end is rounded up, since an
        // image cut off by the page edge can stop inside a cell.
        const Cells b{int(t.col) / kStampTileSide, int(t.row) / kStampTileSide,
                      (int(t.col + t.stamp.width) + kStampTileSide - 1) / kStampTileSide,
                      (int(t.row + t.stamp.height) + kStampTileSide - 1) / kStampTileSide};
        const auto any_ink = [&](int c0, int r0, int c1, int r1) {
            for (int r = r0; r < r1; ++r)
                for (int c = c0; c < c1; ++c)
                    if (cell_ink[std::size_t(r) * cols + c]) return true;
            return false;
        };
        // Tight: each edge row and column of cells holds ink.
        EXPECT_TRUE(any_ink(b.c0, b.r0, b.c1, b.r0 + 1) && any_ink(b.c0, b.r1 - 1, b.c1, b.r1) &&
                    any_ink(b.c0, b.r0, b.c0 + 1, b.r1) && any_ink(b.c1 - 1, b.r0, b.c1, b.r1))
            << "image at " << t.col << ", " << t.row;
        // Using <= on ends that are one past the last cell makes images that share an edge or a
        // corner count as touching, so at least one clear row or column of cells must lie between
        // two images. Each pair is compared once, against the images already seen.
        for (const Cells& o : boxes)
            EXPECT_FALSE(b.c0 <= o.c1 && o.c0 <= b.c1 && b.r0 <= o.r1 && o.r0 <= b.r1)
                << "images touch at " << t.col << ", " << t.row;
        boxes.push_back(b);
    }
    EXPECT_EQ(boxes.size(), 4u) << "the four markups lie apart";
    EXPECT_GT(inked, 0u);
    // Leaving out clear tiles has to pay off: the images together cover less than half of the
    // page.
    EXPECT_LT(stamped, covered.size() / 2);

    auto clear = stamper.render_inked(64, 32, 0, 0, {});
    ASSERT_TRUE(clear.ok());
    // A page without ink gives a successful, empty list, not one transparent image.
    EXPECT_TRUE(clear->empty());
}

}  // namespace
}  // namespace brev
