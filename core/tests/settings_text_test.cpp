// The settings file's text as the reader takes it: what it accepts, and each
// fault in its words with the line and column where a user finds it.
#include <gtest/gtest.h>

#include "commands/settings_store.hpp"

namespace brev {
namespace {

// An input the reader must take, with the whole map it must yield, so an empty object is expected
// as an empty map and not as an error.
struct Accepted {
    std::string text;
    SettingsMap settings;
};

TEST(SettingsText, ObjectsOfStringsReadWithEveryEscapeAndSpacing) {
    const Accepted cases[] = {
        {"{}", {}},
        {" \t\r\n{ }\r\n", {}},
        {"{\"a\" : \"b\" , \"c\" : \"d\" }", {{"a", "b"}, {"c", "d"}}},
        {"{\"\":\"\"}", {{"", ""}}},
        {"{\"a\":\"1\",\"a\":\"2\"}", {{"a", "2"}}},
        {R"({"e":"\"\\\/\b\f\n\r\t"})", {{"e", "\"\\/\b\f\n\r\t"}}},
        {R"({"u":"\u00e9\uD83D\uDE00"})", {{"u", "\xC3\xA9\xF0\x9F\x98\x80"}}},
        {"{\"\xC3\xBC\":\"\xC3\xA9\"}", {{"\xC3\xBC", "\xC3\xA9"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto read = parse_settings_text(c.text);
        // Fatal, since the next line dereferences the result; a refused text ends the test here
        // and the cases after it do not run.
        ASSERT_TRUE(read) << read.error();
        // Comparing whole maps also catches a member too many.
        EXPECT_EQ(*read, c.settings);
    }
}

struct Refused {
    // Held as a string with its own length, so a case can carry a NUL byte in the middle.
    std::string text;
    const char* error;
};

// Checks the full message, position included, so a change of wording fails as well as a wrong
// column. The fatal check leaves only this helper: the caller's loop goes on to its next case.
void expect_refused(const Refused& c) {
    SCOPED_TRACE(c.text);
    const auto read = parse_settings_text(c.text);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), c.error);
}

TEST(SettingsText, AMemberThatIsNotAStringIsNamedAtItsFirstByte) {
    // Lines and columns count from 1: in {"a": 55} the first 5 is the seventh byte. A sign belongs
    // to its number, so -3 is placed at the minus.
    const Refused cases[] = {
        {"{\"a\": 55}", "invalid type: integer `55`, expected a string at line 1 column 7"},
        {"{\"a\":-3}", "invalid type: integer `-3`, expected a string at line 1 column 6"},
        {"{\"a\":1.5}", "invalid type: floating point `1.5`, expected a string at line 1 column 6"},
        {"{\"a\":true}", "invalid type: boolean `true`, expected a string at line 1 column 6"},
        {"{\"a\":null}", "invalid type: null, expected a string at line 1 column 6"},
        {"{\"a\":[1]}", "invalid type: sequence, expected a string at line 1 column 6"},
        {"{\"a\":{}}", "invalid type: map, expected a string at line 1 column 6"},
        {"{\"ok\":\"x\",\n \"a\":\n\n  7}", "invalid type: integer `7`, expected a string at line 4 column 3"},
        // a member is read whole before its type is judged
        {"{\"a\": [", "EOF while parsing a value at line 1 column 7"},
        {"{\"a\": {\"b\" 1}}", "expected `:` at line 1 column 12"},
    };
    for (const auto& c : cases) expect_refused(c);
}

TEST(SettingsText, ATopLevelThatIsNotAnObjectIsReadWholeThenRefused) {
    // Syntax faults inside the value win over its wrong type, while the wrong type wins over what
    // trails it: [1] x is told as a sequence. Nesting may reach 129 levels, and a value within
    // counts as one more, so 129 brackets pass the limit when empty but fail at column 130 around
    // a 1.
    const Refused cases[] = {
        {"5", "invalid type: integer `5`, expected struct SettingsFile at line 1 column 1"},
        {"\"x\"", "invalid type: string \"x\", expected struct SettingsFile at line 1 column 1"},
        {"null", "invalid type: null, expected struct SettingsFile at line 1 column 1"},
        {"\n\n  [1] x", "invalid type: sequence, expected struct SettingsFile at line 3 column 3"},
        {"[1,", "EOF while parsing a value at line 1 column 3"},
        {std::string(129, '[') + std::string(129, ']'),
         "invalid type: sequence, expected struct SettingsFile at line 1 column 1"},
        {std::string(130, '[') + std::string(130, ']'), "recursion limit exceeded at line 1 column 130"},
        {std::string(129, '[') + "1" + std::string(129, ']'), "recursion limit exceeded at line 1 column 130"},
    };
    for (const auto& c : cases) expect_refused(c);
}

TEST(SettingsText, ASyntaxFaultIsToldWhereTheOffendingTokenBegins) {
    // Input that ends early is placed at its last byte: {"a" is four bytes, hence column 4. A
    // malformed number is placed at the byte that breaks it, the x of -x at column 8, but 1e999 is
    // well formed and merely out of range, so it is told at its start, column 7.
    const Refused cases[] = {
        {"{", "EOF while parsing an object at line 1 column 1"},
        {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
        {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
        {"{\"a\":\"b\",", "EOF while parsing an object at line 1 column 9"},
        {"[1", "EOF while parsing a list at line 1 column 2"},
        {"{\"a\" \"b\"}", "expected `:` at line 1 column 6"},
        {"{\"a\":\"b\"\n \"c\":\"d\"}", "expected `,` or `}` at line 2 column 2"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"{\"a\":}", "expected value at line 1 column 6"},
        {"{\"a\": nul}", "expected value at line 1 column 7"},
        {"{true: \"1\"}", "key must be a string at line 1 column 2"},
        {"{12: \"1\"}", "key must be a string at line 1 column 2"},
        {"{\"a\":\"b\",}", "key must be a string at line 1 column 10"},
        {"{} 12", "trailing characters at line 1 column 4"},
        {"{} tru", "trailing characters at line 1 column 4"},
        {"{\"a\": \"b\"}\n\n  x", "trailing characters at line 3 column 3"},
        {"{\"a\": -x}", "invalid number at line 1 column 8"},
        {"{\"a\": 1.}", "invalid number at line 1 column 9"},
        {"{\"a\": 1e999}", "invalid number at line 1 column 7"},
    };
    for (const auto& c : cases) expect_refused(c);
}

TEST(SettingsText, AFaultInsideAStringIsToldJustPastIt) {
    const Refused cases[] = {
        {"{\"a\": \"b", "EOF while parsing a string at line 1 column 8"},
        {"{\"a\": \"b\\", "EOF while parsing a string at line 1 column 9"},
        {"{\"a\": \"b\\x\"}", "invalid escape at line 1 column 11"},
        {"{\"a\": \"b\\u12\"}", "invalid escape at line 1 column 14"},
        {"{\"a\": \"x\ny\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 1"},
        {"{\"a\": \"\\uDE00\"}", "lone leading surrogate in hex escape at line 1 column 14"},
        {"{\"a\": \"\\uD83D\\u0041\"}", "lone leading surrogate in hex escape at line 1 column 20"},
        {"{\"a\": \"\\uD83D\"}", "unexpected end of hex escape at line 1 column 14"},
        {"{\"a\": \"\\uD83D\\n\"}", "unexpected end of hex escape at line 1 column 14"},
        {"{\"a\": \"\\uD83D", "unexpected end of hex escape at line 1 column 13"},
    };
    for (const auto& c : cases) expect_refused(c);
}

// The parser underneath skips a byte-order mark and stops at a NUL byte;
// the settings file holds neither, and each is refused where it stands.
TEST(SettingsText, AByteOrderMarkOrANulByteIsRefused) {
    // The explicit lengths keep the NUL in the text; without them the first such case would shrink
    // to a valid object. Outside a string the NUL's own column is told, inside one the column
    // after it: byte 9 gives column 10.
    const Refused cases[] = {
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        {std::string("{\"a\": \"b\"}\0", 11), "trailing characters at line 1 column 11"},
        {std::string("{\"a\":\0}", 7), "expected value at line 1 column 6"},
        {std::string("{\"a\": \"x\0\"}", 11),
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 10"},
    };
    for (const auto& c : cases) expect_refused(c);
}

}  // namespace
}  // namespace brev
