#include <gtest/gtest.h>

// A word with no place to break, of a letter the sample's other text has
// few of: every one drawn adds one to the report's count of it.
constexpr char kLetter = 'z';
#include <string>

#include "support/command_fixture.hpp"
#include "support/estimate_fixture.hpp"

namespace brev {
namespace {

namespace fs = std::filesystem;
using testing::estimate_args;
using testing::pdf_pages;
using testing::sample_estimate;

#include <algorithm>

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

    std::size_t letters_drawn(const Json& data) {
        ok("generate_typst_estimate", estimate_args(data, target()));
        std::size_t n = 0;
        for (const std::string& page : pdf_pages(target())) n += std::count(page.begin(), page.end(), kLetter);
        return n;
    }
};

TEST_P(EstimateLongWords, AreBrokenAndEveryLetterIsDrawn) {
    const LongWord& c = GetParam();
    const Json data = with_field(c, std::string(c.letters, kLetter));
    const std::size_t without = letters_drawn(with_field(c, ""));
    EXPECT_EQ(letters_drawn(data), without + c.letters) << "every letter of the word is drawn";
}

INSTANTIATE_TEST_SUITE_P(
    Fields, EstimateLongWords,
    ::testing::Values(LongWord{"job", "clientZip", 1'000, false}, LongWord{"job", "clientZip", 40'000, false},
                      LongWord{"job", "clientZip", 400'000, false}, LongWord{"job", "clientName", 1'000, false},
                      LongWord{"job", "description", 40'000, false}, LongWord{"job", "date", 40'000, false},
                      LongWord{"job", "dateDisplay", 400'000, false}, LongWord{"company", "name", 1'000, false},
                      LongWord{"company", "name", 400'000, false}, LongWord{"job", "notes", 1'000, false},
                      LongWord{"job", "notes", 40'000, false}, LongWord{"items", "description", 1'000, true},
                      LongWord{"items", "description", 40'000, true}, LongWord{"items", "description", 400'000, true},
                      LongWord{"items", "group", 1'000, false}, LongWord{"items", "group", 400'000, false},
                      LongWord{"items", "unit", 1'000, false}, LongWord{"items", "unit", 40'000, false}));

}  // namespace
}  // namespace brev
