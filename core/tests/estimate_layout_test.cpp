#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>

#include "estimate_engine/layout.hpp"
#include "support/command_fixture.hpp"
#include "support/estimate_fixture.hpp"

namespace brev {
namespace {

using namespace estimate::layout;

constexpr double kLeft = 40;  // the page margin: where every block starts
constexpr double kTolerance = 0.05;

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
    auto grid = std::make_unique<Grid>(std::vector<double>{width, 612 - 2 * kLeft - width}, 0);
    grid->cell(std::move(content));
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
    ASSERT_EQ(joined(found), "Unit Price Unit Price Unit Price");
    EXPECT_EQ(found[0].y_min, found[1].y_min);
    EXPECT_NEAR(found[0].x_min, start_ending_at(kLeft + 200, words), kTolerance);
    EXPECT_LT(found[2].y_min, found[3].y_min);  // the narrow one wraps onto two lines
    EXPECT_EQ(found[4].y_min, found[5].y_min);
    EXPECT_NEAR(found[4].x_min, start_ending_at(kLeft + 100, words), kTolerance);
}

TEST(EstimateLayout, ATextInAColumnAsWideAsItselfStaysOnOneLine) {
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
        EXPECT_LT(found.front().y_min, found.back().y_min);
        for (const auto& w : found) {
            EXPECT_GE(w.x_min, kLeft - kTolerance) << w.text;
            EXPECT_LE(w.x_max, kLeft + 60 + 1) << w.text;  // pdftotext's box may pass the advance slightly
        }
    }
}

}  // namespace
}  // namespace brev
