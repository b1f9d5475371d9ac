#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/command_fixture.hpp"
#include "support/estimate_fixture.hpp"

namespace brev {
namespace {

namespace fs = std::filesystem;
using testing::estimate_args;
using testing::pdf_pages;
using testing::sample_estimate;

// A word with no place to break, of a letter the sample's other text has
// few of: every one drawn adds one to the report's count of it.
constexpr char kLetter = 'z';

// 1,000 letters are wider than any line; 40,000 are taller than a page in
// every field and flow over ten pages or more. Longer words only cost time,
// which the estimate benchmark measures.
constexpr std::size_t kWiderThanALine = 1'000;
constexpr std::size_t kTallerThanAPage = 40'000;

struct LongWord {
    const char* section;  // "company", "job" or "items" (the first item)
    const char* key;
    std::size_t letters;
    bool multi_line;  // the word between two short lines
};

void PrintTo(const LongWord& c, std::ostream* os) { *os << c.section << "." << c.key << " " << c.letters; }

class EstimateLongWords : public testing::CommandFixture, public ::testing::WithParamInterface<LongWord> {
protected:
    fs::path target() const { return temp_ / "estimate.pdf"; }

    // The estimate with the field holding `text`.
    static Json with_field(const LongWord& c, const std::string& text) {
        Json data = sample_estimate();
        Json& holder = std::string(c.section) == "items" ? data["items"][0] : data[c.section];
        holder[c.key] = c.multi_line ? "First line\n" + text + "\nlast line" : text;
        return data;
    }

    struct Drawn {
        std::size_t letters = 0;
        std::size_t pages = 0;
    };

    Drawn report(const Json& data) {
        ok("generate_typst_estimate", estimate_args(data, target()));
        Drawn drawn;
        for (const std::string& page : pdf_pages(target())) {
            drawn.letters += std::count(page.begin(), page.end(), kLetter);
            ++drawn.pages;
        }
        return drawn;
    }
};

TEST_P(EstimateLongWords, AreBrokenAndEveryLetterIsDrawn) {
    const LongWord& c = GetParam();
    const Drawn without = report(with_field(c, ""));
    const Drawn with = report(with_field(c, std::string(c.letters, kLetter)));
    EXPECT_EQ(with.letters, without.letters + c.letters) << "every letter of the word is drawn";
    if (c.letters >= kTallerThanAPage)
        EXPECT_GT(with.pages, without.pages + 1) << "the word flows over the pages after its own";
}

INSTANTIATE_TEST_SUITE_P(
    Fields, EstimateLongWords,
    ::testing::Values(
        LongWord{"job", "clientZip", kWiderThanALine, false}, LongWord{"job", "clientZip", kTallerThanAPage, false},
        LongWord{"job", "clientName", kWiderThanALine, false}, LongWord{"job", "description", kTallerThanAPage, false},
        LongWord{"job", "date", kTallerThanAPage, false}, LongWord{"job", "dateDisplay", kTallerThanAPage, false},
        LongWord{"company", "name", kWiderThanALine, false}, LongWord{"company", "name", kTallerThanAPage, false},
        LongWord{"job", "notes", kWiderThanALine, false}, LongWord{"job", "notes", kTallerThanAPage, false},
        LongWord{"items", "description", kWiderThanALine, true},
        LongWord{"items", "description", kTallerThanAPage, true}, LongWord{"items", "group", kWiderThanALine, false},
        LongWord{"items", "group", kTallerThanAPage, false}, LongWord{"items", "unit", kWiderThanALine, false},
        LongWord{"items", "unit", kTallerThanAPage, false}));

}  // namespace
}  // namespace brev
