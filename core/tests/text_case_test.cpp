// Lower-casing with the map back to the original characters, on ASCII text
// and on text whose lower case changes length.
#include <gtest/gtest.h>

#include <string>

#include "common/text_case.hpp"

namespace brev {
namespace {

struct Case {
    std::string source;
    std::string lowered;
};

TEST(TextCase, LowersAndMapsEveryByteToTheCharacterItCameFrom) {
    const Case cases[] = {
        {"", ""},
        {"W12x26 BEAM @ EL. +100'-0\"", "w12x26 beam @ el. +100'-0\""},
        {"[AZ] `az` {}", "[az] `az` {}"},  // the bytes beside 'A'..'Z' stay
        {"DOOR \u00C4RZTE", "door \u00E4rzte"},
        {"\u0130X", "i\u0307x"},  // one two-byte character to three bytes
        {"\u212AM", "km"},        // the Kelvin sign: three bytes to one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(lower_case(c.source), c.lowered);
        const LoweredText lowered(c.source);
        ASSERT_EQ(lowered.text(), c.lowered);
        // The last lowered byte comes from the last original character, and
        // positions never run backwards.
        std::size_t previous = 0;
        for (std::size_t pos = 0; pos < c.lowered.size(); ++pos) {
            const ByteSpan from = lowered.source_char(pos);
            EXPECT_LT(from.begin, from.end);
            EXPECT_LE(from.end, c.source.size());
            EXPECT_GE(from.begin, previous);
            previous = from.begin;
        }
        if (!c.lowered.empty()) {
            EXPECT_EQ(lowered.source_char(c.lowered.size() - 1).end, c.source.size());
        }
        EXPECT_EQ(lowered.source_position(c.lowered.size()), c.source.size());
    }
    // On ASCII every byte is its own character.
    const LoweredText ascii("AbC d");
    for (std::size_t pos = 0; pos < 5; ++pos) {
        EXPECT_EQ(ascii.source_char(pos).begin, pos);
        EXPECT_EQ(ascii.source_char(pos).end, pos + 1);
    }
    // The lowered "i̇" of U+0130 (three bytes) all map to its two bytes.
    const LoweredText dotted("\u0130X");
    for (std::size_t pos = 0; pos < 3; ++pos) {
        EXPECT_EQ(dotted.source_char(pos).begin, 0u);
        EXPECT_EQ(dotted.source_char(pos).end, 2u);
    }
    EXPECT_EQ(dotted.source_char(3).begin, 2u);
}

}  // namespace
}  // namespace brev
