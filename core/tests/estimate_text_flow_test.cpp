/*
 * Builds estimate PDFs from sample data in which one field holds an oversized text, then reads the
 * words back with pdftotext and checks their order, number and height on the page. Each Flow gives
 * the field, the text and the least page count; the fixture puts the text in, runs the command and
 * returns the words page by page. Texts of numbered marks are compared as a sequence, texts of one
 * repeated letter by counting it. Both renders of a test share one output path, so the later
 * replaces the earlier file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "support/command_fixture.hpp"
#include "support/estimate_fixture.hpp"

// Texts taller than a page flow over the pages the way tables do: every
// character is printed once, in order, and nothing reaches the footer.
namespace brev {
namespace {

namespace fs = std::filesystem;
using testing::estimate_args;
using testing::sample_estimate;

struct Word {
    double top, bottom;
    std::string text;
};

// The words of each page with their boxes (pdftotext -bbox).
std::vector<std::vector<Word>> page_words(const fs::path& pdf) {
    const std::string html = testing::command_output("pdftotext -bbox '" + pdf.string() + "' -");
    std::vector<std::vector<Word>> pages;
    // The captures are the top, the bottom and the text; horizontal positions are dropped.
    static const std::regex word(R"re(<word xMin="[^"]+" yMin="([^"]+)" xMax="[^"]+" yMax="([^"]+)">([^<]*)</word>)re");
    std::size_t at = 0;
    while ((at = html.find("<page ", at)) != std::string::npos) {
        // Without a closing tag the page takes the rest of the text, and the next find from npos
        // ends the loop.
        const std::size_t end = html.find("</page>", at);
        const std::string page = html.substr(at, end - at);
        // Added before matching, so a page without words still counts as a page.
        std::vector<Word>& words = pages.emplace_back();
        for (std::sregex_iterator m(page.begin(), page.end(), word), none; m != none; ++m)
            words.push_back({std::stod((*m)[1]), std::stod((*m)[2]), (*m)[3]});
        at = end;
    }
    return pages;
}

struct Flow {
    const char* name;
    const char* section;  // "job" or "items" (the first item)
    const char* key;
    std::string text;
    std::size_t at_least_pages;
};

// GoogleTest finds this overload by the argument's namespace and prints the short name on failure.
void PrintTo(const Flow& f, std::ostream* os) { *os << f.name; }

// Lines of marked words: "w0001 w0002 ...", every mark printed once.
std::string marked_words(std::size_t count, std::size_t per_line) {
    std::string text;
    for (std::size_t i = 1; i <= count; ++i) {
        char mark[16];
        // The test matches exactly four digits, so count must not pass 9999.
        std::snprintf(mark, sizeof mark, "w%04zu", i);
        text += mark;
        // With 3,400 marks and 1,000 a line, newlines follow marks 1000, 2000 and 3000; per_line
        // must not be zero.
        text += i % per_line == 0 ? "\n" : " ";
    }
    return text;
}

std::vector<Flow> flows() {
    // Eighty lines of 58 characters: terms and conditions.
    std::string terms;
    for (int line = 1; line <= 80; ++line) {
        char mark[16];
        std::snprintf(mark, sizeof mark, "w%04d", line);
        terms += std::string(mark) + " Work is billed in stages as each stage is done.\n";
    }
    return {
        {"eighty lines of notes", "job", "notes", terms, 2},
        {"twenty thousand characters of notes", "job", "notes", marked_words(3'400, 1'000), 3},
        {"a long item description", "items", "description", marked_words(850, 850), 2},
        {"a long project description", "job", "description", marked_words(900, 900), 2},
        {"a long table cell", "items", "unit", marked_words(400, 400), 2},
        {"a very long word", "job", "notes", std::string(30'000, 'z'), 2},
        {"a very long word in a table cell", "items", "description", std::string(12'000, 'z'), 2},
    };
}

class EstimateTextFlow : public testing::CommandFixture, public ::testing::WithParamInterface<Flow> {
protected:
    fs::path target() const { return temp_ / "estimate.pdf"; }

    std::vector<std::vector<Word>> render(const Flow& f, const std::string& text) {
        Json data = sample_estimate();
        // A reference into data, so the assignment below changes the estimate itself; the
        // std::string makes == compare characters, not pointers.
        Json& holder = std::string(f.section) == "items" ? data["items"][0] : data[f.section];
        holder[f.key] = text;
        ok("generate_typst_estimate", estimate_args(data, target()));
        return page_words(target());
    }
};

std::size_t letters(const std::vector<std::vector<Word>>& pages, char letter) {
    std::size_t n = 0;
    for (const auto& page : pages)
        for (const Word& w : page) n += std::count(w.text.begin(), w.text.end(), letter);
    return n;
}

TEST_P(EstimateTextFlow, EveryCharacterIsPrintedOnceInOrderAboveTheFooter) {
    const Flow& f = GetParam();
    const auto pages = render(f, f.text);
    ASSERT_GE(pages.size(), f.at_least_pages);
    // A second tool confirms the page count while the file still holds this render; grep -c prints
    // 1 for the one matching line.
    EXPECT_EQ(testing::command_output("pdfinfo '" + target().string() + "' | grep -c '^Pages: *" +
                                      std::to_string(pages.size()) + "$'"),
              "1\n");

    if (f.text.find("w0001") != std::string::npos) {
        static const std::regex mark("w[0-9]{4}");
        std::vector<std::string> marks;
        // Whole words must match, so a mark broken across lines is missing from the list.
        for (const auto& page : pages)
            for (const Word& w : page)
                if (std::regex_match(w.text, mark)) marks.push_back(w.text);
        std::vector<std::string> expected;
        for (std::sregex_iterator m(f.text.begin(), f.text.end(), mark), none; m != none; ++m)
            expected.push_back(m->str());
        EXPECT_EQ(marks, expected) << "every mark once, in order";
    } else {
        // The sample's own words may contain a z, so the same estimate with an empty text gives
        // the count to subtract.
        const auto without = render(f, "");
        EXPECT_EQ(letters(pages, 'z'), letters(without, 'z') + f.text.size()) << "every letter of the word";
    }

    for (std::size_t p = 0; p < pages.size(); ++p) {
        const auto footer =
            std::find_if(pages[p].begin(), pages[p].end(), [](const Word& w) { return w.text == "Generated"; });
        // Stops the test before the end iterator would be dereferenced below.
        ASSERT_NE(footer, pages[p].end()) << "page " << p + 1 << " has its footer";
        for (const Word& w : pages[p]) {
            if (w.text == "Generated" || w.text == "by" || w.text == "Brevantile") continue;
            EXPECT_LT(w.bottom, footer->top) << "page " << p + 1 << ": " << w.text << " reaches the footer";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, EstimateTextFlow, ::testing::ValuesIn(flows()),
                         [](const ::testing::TestParamInfo<Flow>& info) {
                             // GoogleTest accepts only letters, digits and underscores here, so
                             // flow names must stay unique and free of other punctuation.
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

}  // namespace
}  // namespace brev
