/*
 * Tests where the layout code puts text, using two independent references. The first group exports
 * a small PDF, has `pdftotext` report the box of each word and compares the edges with the page
 * margin and measured text widths. The second group sets the layout code beside Pango itself:
 * heights of wrapped paragraphs, pixels of drawn spans, and the fields of text items. A final test
 * draws one enormous line to check that positions do not overflow. Much of it uses Pango and Cairo
 * objects that have to be released by hand.
 */
#include <cairo.h>
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <fstream>
#include <map>
#include <regex>

#include "estimate_engine/layout.hpp"
#include "estimate_engine/layout_text.hpp"
#include "support/command_fixture.hpp"
#include "support/estimate_fixture.hpp"

namespace brev {
namespace {

using namespace estimate::layout;

constexpr double kLeft = 40;  // the page margin: where every block starts
// In points: the slack between a computed edge and the one `pdftotext` prints.
constexpr double kTolerance = 0.05;

// A box in points with y growing downwards, so a smaller `y_min` is higher on the page. Words of
// one style on one line share the same `y_min`, which is how the tests tell lines apart.
struct Word {
    double x_min, y_min, x_max;
    std::string text;
};

TextStyle body() {
    TextStyle s;
    s.size = 8;
    return s;
}

std::unique_ptr<Paragraph> text(const std::string& words, Align align) {
    return std::make_unique<Paragraph>(std::vector<Span>{Span::words(words, body())}, align);
}

// A block of `width` points holding `content` at the page's top left.
BlockPtr boxed(BlockPtr content, double width) {
    // The second column takes what is left of the 612 point page, so the two add up to the full
    // 532 between the margins: a width of 120 leaves 412. With no gap between them the first
    // column ends exactly at `kLeft + width`.
    auto grid = std::make_unique<Grid>(std::vector<double>{width, 612 - 2 * kLeft - width}, 0);
    grid->cell(std::move(content));
    // An empty cell of no height completes the row without making it taller.
    grid->cell(std::make_unique<Spacer>(0));
    return grid;
}

// The words of the one-page PDF of `blocks`, with their boxes.
std::vector<Word> words_of(std::vector<BlockPtr> blocks) {
    PageSetup page;
    page.margin = kLeft;
    Document doc(page, nullptr);
    for (auto& b : blocks) doc.add(std::move(b));
    auto ctx = LayoutContext::create();
    EXPECT_TRUE(ctx && doc.paginate(*ctx));
    auto pdf = doc.export_pdf();
    EXPECT_TRUE(pdf);
    testing::TempDir dir;
    const auto path = dir / "layout.pdf";
    std::ofstream(path, std::ios::binary) << *pdf;
    const std::string html = testing::command_output("pdftotext -bbox '" + path.string() + "' -");
    // The raw string needs the `re` delimiter because the pattern itself contains a parenthesis
    // followed by a quote, which would end a plain one. The bottom edge is matched but not
    // captured, and the text is taken as it stands in the HTML, without decoding entities.
    static const std::regex word(
        R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="[0-9.]+">([^<]*)</word>)re");
    std::vector<Word> words;
    for (std::sregex_iterator it(html.begin(), html.end(), word), end; it != end; ++it)
        words.push_back({std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), (*it)[4]});
    return words;
}

// Where a line of `words` starts when it ends at `right`.
double start_ending_at(double right, const std::string& words) {
    auto ctx = LayoutContext::create();
    EXPECT_TRUE(ctx);
    // Measures the text unwrapped. In a column 120 wide the right edge is 160, so the line should
    // start at 160 minus its natural width.
    return right - text(words, Align::Left)->natural_width(*ctx);
}

std::string joined(const std::vector<Word>& words) {
    std::string out;
    for (const auto& w : words) out += (out.empty() ? "" : " ") + w.text;
    return out;
}

TEST(EstimateLayout, LinesThatFitStartOrEndAtTheirEdgesWithTheTextAsTyped) {
    struct Case {
        std::string text;
        Align align;
        double width;
    };
    const Case cases[] = {
        {"$1,234.50", Align::Right, 120},
        {"office Tavern", Align::Right, 150},  // a ligature and a kerned pair
        {"Drywall taped", Align::Left, 150},
    };
    for (const auto& c : cases) {
        std::vector<BlockPtr> blocks;
        blocks.push_back(boxed(text(c.text, c.align), c.width));
        const auto words = words_of(std::move(blocks));
        ASSERT_FALSE(words.empty()) << c.text;
        EXPECT_EQ(joined(words), c.text);
        // First and last word at the same height means that the text did not wrap.
        EXPECT_EQ(words.front().y_min, words.back().y_min) << c.text;
        const double start = c.align == Align::Right ? start_ending_at(kLeft + c.width, c.text) : kLeft;
        EXPECT_NEAR(words.front().x_min, start, kTolerance) << c.text;
    }
}

TEST(EstimateLayout, EqualTextsAtDifferentWidthsKeepTheirOwnLines) {
    // Equal spans share one layout in a compilation; wrapping one of them at
    // a narrow width must not move or wrap the others.
    const std::string words = "Unit Price";
    std::vector<BlockPtr> blocks;
    blocks.push_back(boxed(text(words, Align::Right), 200));
    blocks.push_back(boxed(text(words, Align::Right), 25));
    blocks.push_back(boxed(text(words, Align::Right), 100));
    const auto found = words_of(std::move(blocks));
    // Fixes the order the indexes below rely on: words 0 and 1 belong to the 200 point block, 2
    // and 3 to the 25 point one, 4 and 5 to the last.
    ASSERT_EQ(joined(found), "Unit Price Unit Price Unit Price");
    EXPECT_EQ(found[0].y_min, found[1].y_min);
    EXPECT_NEAR(found[0].x_min, start_ending_at(kLeft + 200, words), kTolerance);
    EXPECT_LT(found[2].y_min, found[3].y_min);  // the narrow one wraps onto two lines
    EXPECT_EQ(found[4].y_min, found[5].y_min);
    EXPECT_NEAR(found[4].x_min, start_ending_at(kLeft + 100, words), kTolerance);
}

TEST(EstimateLayout, ATextInAColumnAsWideAsItselfStaysOnOneLine) {
    // The automatic column is as wide as its text, so there is no spare room: a width rounded down
    // by a single unit would wrap the amount. The first column takes the rest, which puts the
    // amount's right edge at 612 - 40 = 572.
    auto row = std::make_unique<Grid>(std::vector<double>{1, Grid::kAuto}, 8);
    row->cell(text("Subtotal", Align::Left)).cell(text("$4,525.00", Align::Right));
    std::vector<BlockPtr> blocks;
    blocks.push_back(std::move(row));
    const auto found = words_of(std::move(blocks));
    ASSERT_EQ(joined(found), "Subtotal $4,525.00");
    EXPECT_EQ(found[0].y_min, found[1].y_min);
    EXPECT_NEAR(found[1].x_min, start_ending_at(612 - kLeft, "$4,525.00"), kTolerance);
}

TEST(EstimateLayout, LongTextsWrapInOrder) {
    const std::string words = "alpha beta gamma delta epsilon";
    for (Align align : {Align::Left, Align::Right, Align::Center}) {
        std::vector<BlockPtr> blocks;
        blocks.push_back(boxed(text(words, align), 60));
        const auto found = words_of(std::move(blocks));
        EXPECT_EQ(joined(found), words);
        ASSERT_GE(found.size(), 2u);
        // The last word has to sit lower than the first, or nothing wrapped and the edge checks
        // below would prove little.
        EXPECT_LT(found.front().y_min, found.back().y_min);
        for (const auto& w : found) {
            EXPECT_GE(w.x_min, kLeft - kTolerance) << w.text;
            EXPECT_LE(w.x_max, kLeft + 60 + 1) << w.text;  // pdftotext's box may pass the advance slightly
        }
    }
}

// The spans drawn twice on white at three pixels per point, where a glyph
// out of place by a twentieth of a point shows: by the page canvas, and by
// Pango laying out and rendering them itself.
struct TwoRenderings {
    // The pixels are raw image bytes, while the sizes are in Pango units, 1024 to the point, and
    // so can be compared exactly.
    std::vector<unsigned char> canvas, pango;
    int canvas_width = 0, pango_width = 0, canvas_height = 0, pango_height = 0;
};

constexpr double kPixelsPerPoint = 3;

std::vector<unsigned char> pixels_of(cairo_surface_t* surface) {
    cairo_surface_flush(surface);
    // Cairo may still hold drawing back, so the flush above has to come before the bytes are read.
    // The stride is the real length of a row in memory, and the returned vector is a copy that
    // outlives the surface.
    const unsigned char* data = cairo_image_surface_get_data(surface);
    return {data, data + cairo_image_surface_get_stride(surface) * cairo_image_surface_get_height(surface)};
}

cairo_t* white_page() {
    // At three pixels per point this is a page of 400 by 40 points, so spans drawn on it have to
    // fit in that.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1200, 120);
    cairo_t* cr = cairo_create(surface);
    // The context holds its own reference, so the surface lives on until `cr` is destroyed.
    cairo_surface_destroy(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_scale(cr, kPixelsPerPoint, kPixelsPerPoint);
    return cr;
}

std::vector<unsigned char> pixels_and_destroy(cairo_t* cr) {
    // Copies first, because destroying the context also frees the surface that holds the pixels.
    auto pixels = pixels_of(cairo_get_target(cr));
    cairo_destroy(cr);
    return pixels;
}

// Laid out at the natural width plus `room`, aligned by `align`.
TwoRenderings render_both(const std::vector<Span>& spans, Align align = Align::Left, double room = 1) {
    auto ctx = LayoutContext::create();
    EXPECT_TRUE(ctx);
    TwoRenderings out;
    Paragraph paragraph(spans, align);
    const double natural = paragraph.natural_width(*ctx);
    // Cut to whole Pango units once, so both sides work with the same width; dividing by 1024
    // again for `measure` loses nothing.
    const int width = static_cast<int>((natural + room) * PANGO_SCALE);
    // `draw` takes no width, so this call has to come before it: it settles the lines that are
    // then drawn.
    out.canvas_height = static_cast<int>(paragraph.measure(*ctx, double(width) / PANGO_SCALE) * PANGO_SCALE);
    out.canvas_width = static_cast<int>(natural * PANGO_SCALE);
    cairo_t* cr = white_page();
    {
        PageCanvas canvas(cr);
        paragraph.draw(canvas, 4, 4);
        // The canvas gathers glyphs as the paragraph draws, and this call puts them on the page.
        // It has to happen before the pixels are read and while `cr` still exists.
        canvas.show_text();
    }
    out.canvas = pixels_and_destroy(cr);

    PangoLayout* layout = ctx->new_layout(spans);
    // Read before a width is set, so this is the natural size, to be compared with
    // `natural_width`.
    pango_layout_get_size(layout, &out.pango_width, &out.pango_height);
    pango_layout_set_width(layout, width);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_alignment(layout, align == Align::Right    ? PANGO_ALIGN_RIGHT
                                       : align == Align::Center ? PANGO_ALIGN_CENTER
                                                                : PANGO_ALIGN_LEFT);
    cr = white_page();
    // The same origin as the canvas drawing, or every glyph would differ.
    cairo_move_to(cr, 4, 4);
    pango_cairo_show_layout(cr, layout);
    out.pango = pixels_and_destroy(cr);
    g_object_unref(layout);
    return out;
}

int largest_difference(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    // Buffers of unequal size count as the greatest possible difference, so a mismatch cannot pass
    // as equal.
    int largest = a.size() == b.size() ? 0 : 255;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) largest = std::max(largest, std::abs(a[i] - b[i]));
    return largest;
}

TEST(EstimateLayout, AWordWiderThanItsColumnTakesAsManyLinesAsPangoBreakingItByCharacter) {
    struct Case {
        std::string text;
        double width;
    };
    // Has no spaces, so it can be broken only between characters.
    const std::string word(300, 'm');
    const Case cases[] = {
        {word, 40},
        {word, 150},
        {"Drywall " + word + " taped and sanded", 60},
        {"first line\n" + word + "\nlast line", 100},
        {"office" + std::string(200, 'f') + "illing", 50},                             // ligatures inside the word
        {"caf\u00E9" + std::string(150, 'e') + "\u0301" + std::string(150, 'e'), 70},  // a combining accent
    };
    for (const auto& c : cases) {
        auto ctx = LayoutContext::create();
        ASSERT_TRUE(ctx);
        const std::vector<Span> spans{Span::words(c.text, body())};
        Paragraph paragraph(spans);
        // The height stands in for the number of lines: one line more or fewer than Pango makes
        // would change it.
        const double height = paragraph.measure(*ctx, c.width);

        PangoLayout* pango = ctx->new_layout(spans);
        pango_layout_set_wrap(pango, PANGO_WRAP_WORD_CHAR);
        pango_layout_set_width(pango, static_cast<int>(c.width * PANGO_SCALE));
        int w = 0, h = 0;
        // Here the width is already set, so this is the height after wrapping, unlike in
        // `render_both`.
        pango_layout_get_size(pango, &w, &h);
        const int lines = pango_layout_get_line_count(pango);
        g_object_unref(pango);
        // With the word left whole, the case with two newlines would still give three lines, so
        // only more than three shows a break inside it.
        EXPECT_GT(lines, 3) << c.text;  // the word itself is broken
        EXPECT_DOUBLE_EQ(height, double(h) / PANGO_SCALE) << c.text << " at " << c.width;
    }
}

TEST(EstimateLayout, TheCanvasDrawsTextExactlyWherePangoDoes) {
    TextStyle bold = body();
    bold.weight = 700;
    bold.size = 9;
    TextStyle red = body();
    red.color = {0.8, 0.1, 0.1};
    TextStyle serif = body();
    serif.family = "DejaVu Serif";
    serif.size = 18;
    const std::vector<std::vector<Span>> cases = {
        {Span::words("Dana Reyes", bold)},
        {Span::words("office Tavern AVA fi ffl", body())},      // ligatures and kerned pairs
        {Span::words("Gyp", body()), Span::words("sum", red)},  // a colour change inside a word
        {Span::words("Total ", serif), Span::words("$1,234.50", bold)},
        {Span::words("caf\u00e9 na\u00efve \u2014 \u201cquoted\u201d \u25CF m\u00b2", body())},
        {Span::words("Tile \u77f3\u818f with glyphs from no font", body())},
        {Span::words("Hebrew \u05e9\u05dc\u05d5\u05dd inside", body())},
        {Span::words("two\nlines", body())},
        {Span::pill(7, 1.5, {0, 0.3, 0.2}), Span::space(4), Span::words("01", bold)},
    };
    // The bare page guards against a false match: two renderings that both drew nothing would
    // agree with each other, but would also equal this one and fail the last check.
    const auto blank = pixels_and_destroy(white_page());
    for (const auto& spans : cases) {
        std::string text;
        for (const auto& s : spans) text += s.text;
        const TwoRenderings r = render_both(spans);
        // Sizes have to agree to the unit; only the pixels get some slack.
        EXPECT_EQ(r.canvas_width, r.pango_width) << text;
        EXPECT_EQ(r.canvas_height, r.pango_height) << text;
        // Cairo blends the coverage of neighbouring glyphs a little differently
        // when it shows them in one call rather than one call per run.
        EXPECT_LE(largest_difference(r.canvas, r.pango), 16) << text;
        EXPECT_GT(largest_difference(r.canvas, blank), 200) << text;
    }
    // Lines that fit move by their alignment alone, as in Pango.
    for (Align align : {Align::Right, Align::Center})
        for (double room : {13.3, 20.0}) {
            // Right alignment moves the line by all of the spare room and centring by half: 13.3
            // points becomes 6.65, which is not a whole number of pixels at this scale, while 20
            // becomes 10, which is 30 pixels.
            const TwoRenderings r = render_both({Span::words("Unit Price", bold)}, align, room);
            EXPECT_LE(largest_difference(r.canvas, r.pango), 16) << room;
        }
}

TEST(EstimateLayout, AsciiTextGetsTheItemPangoWouldMakeOfIt) {
    auto ctx = LayoutContext::create();
    ASSERT_TRUE(ctx);
    // One object serves both fonts and all texts, so whatever it may keep from one call must not
    // leak into the next.
    AsciiItems ascii;
    const char* fonts[] = {"Inter Bold 9px", "DejaVu Serif 18px"};
    // Some of these, such as 120.5 and #, have no letter that would settle the script, and others
    // start or end with spaces; the item still has to match Pango's.
    const std::string texts[] = {"Gypsum board, 1/2 in", "$1,234.50", "120.5", "  (x) ", "#", "~!@ A"};
    for (const char* name : fonts) {
        PangoFontDescription* font = pango_font_description_from_string(name);
        for (const std::string& text : texts) {
            PangoItem* ours = ascii.item_for(ctx->pango(), font, text);
            ASSERT_NE(ours, nullptr) << text;
            PangoAttrList* attrs = pango_attr_list_new();
            // The list takes over the attribute, so only the list is released below.
            pango_attr_list_insert(attrs, pango_attr_font_desc_new(font));
            GList* items = pango_itemize(ctx->pango(), text.data(), 0, static_cast<int>(text.size()), attrs, nullptr);
            // The comparison looks at the first item only, which is enough just as long as Pango
            // does not split the text.
            ASSERT_EQ(g_list_length(items), 1u) << text;
            const auto* pango = static_cast<const PangoItem*>(items->data);
            EXPECT_EQ(ours->offset, pango->offset) << text;
            EXPECT_EQ(ours->length, pango->length) << text;
            EXPECT_EQ(ours->num_chars, pango->num_chars) << text;
            // Compares pointers: both items have to refer to the same font object, not merely to
            // similar fonts.
            EXPECT_EQ(ours->analysis.font, pango->analysis.font) << text;
            EXPECT_EQ(ours->analysis.script, pango->analysis.script) << text;
            EXPECT_EQ(ours->analysis.language, pango->analysis.language) << text;
            EXPECT_EQ(ours->analysis.level, pango->analysis.level) << text;
            EXPECT_EQ(ours->analysis.flags, pango->analysis.flags) << text;
            EXPECT_EQ(ours->analysis.gravity, pango->analysis.gravity) << text;
            g_list_free_full(items, reinterpret_cast<GDestroyNotify>(pango_item_free));
            pango_attr_list_unref(attrs);
            // The caller owns the item that `item_for` returns and has to free it.
            pango_item_free(ours);
        }
        // Beyond ASCII, and spaces alone, Pango itemizes.
        for (const std::string& text : {std::string("caf\u00e9"), std::string("   "), std::string("a\tb")})
            EXPECT_EQ(ascii.item_for(ctx->pango(), font, text), nullptr) << text;
        pango_font_description_free(font);
    }
}

// A line wider than 2^31 Pango units (about 2.1 million points): the glyphs'
// positions must keep growing instead of wrapping to the left edge.
TEST(EstimateLayout, GlyphsOfALineWiderThanPangoUnitsCanCountStayInOrder) {
    auto ctx = LayoutContext::create();
    ASSERT_TRUE(ctx);
    // 2^31 units are 2,097,152 points, so each of the 300,000 letters has to advance about 7
    // points for the line to pass the limit.
    PangoLayout* layout = ctx->new_layout({Span::words(std::string(300000, 'W'), TextStyle{})});
    // Given no extents, the recording surface is unbounded and keeps ink that lies millions of
    // points to the right.
    cairo_surface_t* recording = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
    cairo_t* cr = cairo_create(recording);
    {
        PageCanvas canvas(cr);
        canvas.draw_layout(layout, 0, 0);
        canvas.show_text();
    }
    // The context can go first: `recording` has its own reference, which is released only after
    // the extents are read.
    cairo_destroy(cr);
    g_object_unref(layout);
    double x = 0, y = 0, w = 0, h = 0;
    cairo_recording_surface_ink_extents(recording, &x, &y, &w, &h);
    cairo_surface_destroy(recording);
    // A position that overflowed would turn negative and pull the left edge of the ink below zero;
    // the check after it makes sure that the line really went past the limit.
    EXPECT_GE(x, 0);
    EXPECT_GT(x + w, double(std::numeric_limits<int>::max()) / PANGO_SCALE);
}

}  // namespace
}  // namespace brev
