// The settings file's text: read with nlohmann's strict parser, its faults
// told in the reader's own words with their line and column, and written in
// the file's layout.
#include <algorithm>
#include <iterator>
#include <optional>

#include "commands/settings_store.hpp"
#include "common/json_text.hpp"

namespace brev {

namespace {

constexpr std::string_view kJsonSpace = " \t\n\r";
constexpr std::string_view kSpaceAndSeparators = " \t\n\r:,";
// A value may stand inside at most this many arrays and objects, the
// settings object not counted.
constexpr std::size_t kMaxSettingsNesting = 128;

// " at line 3 column 7": lines from 1, columns counted in bytes from 1; at the
// end of the text the column is the length of its last line.
std::string location(std::string_view text, std::size_t at) {
    std::size_t line = 1, column = 0;
    for (std::size_t i = 0; i < at && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 0;
        } else {
            ++column;
        }
    }
    if (at < text.size()) ++column;
    return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// Walks the text like a pointer and counts the bytes the parser has taken:
// its events carry no positions, and a value's fault must name where it is.
class CountingReader {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    CountingReader(const char* at, std::size_t* taken) : at_(at), taken_(taken) {}
    reference operator*() const { return *at_; }
    CountingReader& operator++() {
        ++at_;
        ++*taken_;
        return *this;
    }
    bool operator==(const CountingReader& other) const { return at_ == other.at_; }

private:
    const char* at_;
    std::size_t* taken_;
};

struct Fault {
    std::string what;
    std::size_t at;  // byte offset; the text's length for its end
};

// What nlohmann's parse error says, taken apart: the construct it was in
// ("value", "object key", "object separator", "object", "array"), the
// lexer's complaint about a broken token or the name of a whole token that
// stood in the wrong place, and whether the input should have ended there.
struct ParserComplaint {
    std::string_view context;
    std::string_view lexer;
    std::string_view unexpected;
    bool wanted_end = false;
};

ParserComplaint read_complaint(std::string_view message) {
    ParserComplaint c;
    constexpr std::string_view kWhile = "while parsing ";
    const std::size_t ctx = message.find(kWhile);
    if (ctx == std::string_view::npos) return c;
    const std::size_t dash = message.find(" - ", ctx);
    if (dash == std::string_view::npos) return c;
    c.context = message.substr(ctx + kWhile.size(), dash - ctx - kWhile.size());
    const std::string_view detail = message.substr(dash + 3);
    c.wanted_end = detail.ends_with("; expected end of input");
    if (const std::size_t read = detail.find("; last read: '"); read != std::string_view::npos) {
        c.lexer = detail.substr(0, read);
    } else if (detail.starts_with("unexpected ")) {
        c.unexpected = detail.substr(11, detail.find("; expected") - 11);
    }
    return c;
}

// Where a literal that broke off began: the letters of "true", "false" or
// "null" read before the byte it broke at.
std::size_t broken_literal_start(std::string_view text, std::size_t at) {
    for (const std::string_view word : {"true", "false", "null"})
        for (std::size_t k = std::min(word.size() - 1, at); k >= 1; --k)
            if (text.substr(at - k, k) == word.substr(0, k)) return at - k;
    return at;
}

// Where the token the parser stopped at begins: a whole token ends on the
// byte it was read to, a broken literal begins with its letters, any other
// broken token is placed on the byte it broke at.
std::size_t token_start(std::string_view text, std::size_t byte, const ParserComplaint& c, const std::string& token) {
    const std::size_t last = std::min(byte - 1, text.size());
    if (c.lexer == "invalid literal") return broken_literal_start(text, last);
    if (byte > text.size()) return text.size();
    std::size_t length = 1;
    if (c.unexpected == "true literal" || c.unexpected == "null literal") length = 4;
    if (c.unexpected == "false literal") length = 5;
    if (c.unexpected == "string literal" || c.unexpected == "number literal") length = token.size();
    return byte >= length ? byte - length : 0;
}

// A broken string: the texts for what the lexer found. `byte` is just past
// the byte it broke at.
Fault string_fault(std::string_view text, std::size_t byte, std::string_view lexer) {
    const bool at_end = byte > text.size();
    const std::size_t at = std::min(byte, text.size());
    if (lexer.find("must be followed by U+DC00") != std::string_view::npos) {
        // A leading surrogate stops the lexer either on the second escape's
        // last digit, or on whatever stood where that escape should be.
        if (byte >= 6 && byte <= text.size() && text.substr(byte - 6, 2) == "\\u")
            return {"lone leading surrogate in hex escape", at};
        // told where the second escape should have begun
        const bool backslash_read = byte >= 2 && text[byte - 2] == '\\';
        return {"unexpected end of hex escape", byte - (backslash_read ? 2 : 1)};
    }
    if (at_end) return {"EOF while parsing a string", at};
    if (lexer.find("UTF-8") != std::string_view::npos) return {"stream did not contain valid UTF-8", at};
    if (lexer.find("control character") != std::string_view::npos)
        return {"control character (\\u0000-\\u001F) found while parsing a string", at};
    if (lexer.find("must follow U+D800") != std::string_view::npos) return {"lone leading surrogate in hex escape", at};
    return {"invalid escape", at};
}

// nlohmann's parse error in the reader's words. `byte` counts the bytes read
// up to and including the one the parser stopped on; past the text's length
// it met the end.
Fault fault_of(std::string_view text, std::size_t byte, const std::string& token,
               const nlohmann::detail::exception& e) {
    const std::size_t last = std::min(byte - 1, text.size());
    // a number too large for a double, read whole
    if (dynamic_cast<const nlohmann::detail::out_of_range*>(&e)) return {"invalid number", byte - token.size()};
    const ParserComplaint c = read_complaint(e.what());
    // A NUL byte also reads as the end of input, but where it stands.
    const bool ended = c.unexpected == "end of input" && byte > text.size();
    const std::size_t start = token_start(text, byte, c, token);
    const bool value_wanted = c.context == "value" && !c.wanted_end;
    if ((value_wanted || c.context == "object key") && c.lexer.starts_with("invalid string"))
        return string_fault(text, byte, c.lexer);
    if (c.context == "value" && c.wanted_end) return {"trailing characters", start};
    if (c.context == "object key")
        return ended ? Fault{"EOF while parsing an object", last} : Fault{"key must be a string", start};
    if (value_wanted && c.lexer.starts_with("invalid number")) return {"invalid number", last};
    if (value_wanted) return ended ? Fault{"EOF while parsing a value", last} : Fault{"expected value", start};
    if (c.context == "object separator")
        return ended ? Fault{"EOF while parsing an object", last} : Fault{"expected `:`", start};
    if (c.context == "object")
        return ended ? Fault{"EOF while parsing an object", last} : Fault{"expected `,` or `}`", start};
    if (c.context == "array")
        return ended ? Fault{"EOF while parsing a list", last} : Fault{"expected `,` or `]`", start};
    return {e.what(), last};
}

// Collects the members of the settings object as they are read, and stops
// the parser at the first fault: a member that is not a string or a top
// level that is not an object (each once that value has been read whole, so
// that a fault inside it is told first), nesting past the limit, or a parse
// error.
class SettingsReader final : public nlohmann::json_sax<Json> {
public:
    SettingsReader(std::string_view text, const std::size_t& taken) : text_(text), taken_(taken) {}

    bool null() override { return scalar(Json(nullptr)); }
    bool boolean(bool b) override { return scalar(Json(b)); }
    bool number_integer(number_integer_t i) override { return scalar(Json(i)); }
    bool number_unsigned(number_unsigned_t u) override { return scalar(Json(u)); }
    bool number_float(number_float_t d, const string_t&) override { return scalar(Json(d)); }
    bool string(string_t& s) override {
        if (!in_settings()) return scalar(Json(s));
        settings_[std::move(key_)] = std::move(s);
        return read_to_here();
    }
    bool binary(binary_t&) override { return scalar(Json::binary({})); }
    bool key(string_t& k) override {
        key_ = std::move(k);
        return read_to_here();
    }
    bool start_object(std::size_t) override { return start(Json::object()); }
    bool start_array(std::size_t) override { return start(Json::array()); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t byte, const std::string& token, const nlohmann::detail::exception& e) override {
        fault_ = fault_of(text_, byte, token, e);
        return false;
    }

    const std::optional<Fault>& fault() const { return fault_; }
    SettingsMap& settings() { return settings_; }

private:
    bool in_settings() const { return open_ == 1 && top_->is_object(); }
    // Where the value now read begins: after the previous token only spaces
    // and a separator stand before it.
    std::size_t value_start() const { return text_.find_first_not_of(kSpaceAndSeparators, read_to_); }
    bool read_to_here() {
        read_to_ = taken_;
        return true;
    }

    bool scalar(Json v) {
        const std::size_t at = value_start();
        read_to_here();
        if (!top_) {
            top_ = std::move(v);
            return not_settings();
        }
        if (in_settings()) return refuse(wrong_member(v, at));
        return nesting_allowed(at);
    }
    bool start(Json container) {
        const std::size_t at = value_start();
        read_to_here();
        if (!top_) {
            top_ = std::move(container);
        } else if (in_settings()) {
            wrong_member_ = wrong_member(container, at);
        } else if (!nesting_allowed(at)) {
            return false;
        }
        ++open_;
        return true;
    }
    bool close() {
        read_to_here();
        --open_;
        if (open_ == 0 && !top_->is_object()) return not_settings();
        if (open_ == 1 && wrong_member_) return refuse(*wrong_member_);
        return true;
    }

    bool nesting_allowed(std::size_t at) {
        // the settings object itself does not count
        const std::size_t nesting = top_->is_object() ? open_ - 1 : open_;
        if (nesting <= kMaxSettingsNesting) return true;
        return refuse({"recursion limit exceeded", at});
    }
    static Fault wrong_member(const Json& v, std::size_t at) {
        return {"invalid type: " + describe_json_value(v) + ", expected a string", at};
    }
    bool not_settings() {
        return refuse({"invalid type: " + describe_json_value(*top_) + ", expected struct SettingsFile",
                       text_.find_first_not_of(kJsonSpace)});
    }
    bool refuse(Fault fault) {
        fault_ = std::move(fault);
        return false;
    }

    std::string_view text_;
    const std::size_t& taken_;
    std::size_t read_to_ = 0;  // bytes taken when the last token was read
    std::optional<Json> top_;  // the top-level value; containers are kept empty
    std::size_t open_ = 0;     // arrays and objects open, the top one included
    std::string key_;
    std::optional<Fault> wrong_member_;  // told once that member has been read
    SettingsMap settings_;
    std::optional<Fault> fault_;
};

}  // namespace

Expected<SettingsMap, std::string> parse_settings_text(std::string_view text) {
    // nlohmann skips a byte-order mark; the settings file has none, and a
    // value cannot begin with one.
    if (text.starts_with('\xEF')) return fail("expected value" + location(text, 0));
    std::size_t taken = 0;
    SettingsReader reader(text, taken);
    const bool read = Json::sax_parse(CountingReader(text.data(), &taken),
                                      CountingReader(text.data() + text.size(), &taken), &reader);
    if (!read) {
        // The reader stops the parser only with a fault, and notes every one.
        const Fault& fault = reader.fault().value();
        return fail(fault.what + location(text, fault.at));
    }
    // nlohmann takes a NUL byte for the end of its input; outside a string
    // one can only stand after the object.
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos)
        return fail("trailing characters" + location(text, nul));
    return std::move(reader.settings());
}

std::string settings_text(const SettingsMap& settings) {
    if (settings.empty()) return "{}";
    std::string out = "{";
    bool first = true;
    for (const auto& [key, value] : settings) {
        if (!first) out += ",";
        first = false;
        out += "\n  " + json_quote(key) + ": " + json_quote(value);
    }
    out += "\n}";
    return out;
}

}  // namespace brev
