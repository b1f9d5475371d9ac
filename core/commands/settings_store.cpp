#include "commands/settings_store.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <ctime>
#include <charconv>
#include <system_error>

#include "common/args.hpp"
#include "common/files.hpp"
#include "common/json_text.hpp"

namespace brev {
namespace fs = std::filesystem;

namespace {

// A strict JSON reader for the settings file, with faults located by line and
// column so a user can find what to mend.
class SettingsParser {
public:
    explicit SettingsParser(std::string_view text) : s_(text) {}

    Expected<SettingsMap, std::string> parse() {
        skip_ws();
        if (at_end()) return error("EOF while parsing a value");
        if (s_[pos_] != '{') {
            const std::size_t start = pos_;
            auto value = parse_value();
            if (!value) return fail(std::move(value).error());
            return error_at("invalid type: " + describe_json_value(*value) + ", expected struct SettingsFile", start);
        }
        ++pos_;
        SettingsMap out;
        skip_ws();
        if (!at_end() && s_[pos_] == '}') {
            ++pos_;
            return finish(std::move(out));
        }
        for (;;) {
            skip_ws();
            if (at_end()) return error("EOF while parsing an object");
            if (s_[pos_] != '"') return error("key must be a string");
            auto key = parse_string();
            if (!key) return fail(std::move(key).error());
            skip_ws();
            if (at_end()) return error("EOF while parsing an object");
            if (s_[pos_] != ':') return error("expected `:`");
            ++pos_;
            skip_ws();
            if (at_end()) return error("EOF while parsing a value");
            const std::size_t value_start = pos_;
            auto value = parse_value();
            if (!value) return fail(std::move(value).error());
            if (!value->is_string())
                return error_at("invalid type: " + describe_json_value(*value) + ", expected a string", value_start);
            out[std::move(*key)] = value->get<std::string>();
            skip_ws();
            if (at_end()) return error("EOF while parsing an object");
            if (s_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (s_[pos_] == '}') {
                ++pos_;
                return finish(std::move(out));
            }
            return error("expected `,` or `}`");
        }
    }

private:
    Expected<SettingsMap, std::string> finish(SettingsMap m) {
        skip_ws();
        if (!at_end()) return error("trailing characters");
        return m;
    }

    bool at_end() const { return pos_ >= s_.size(); }
    void skip_ws() {
        while (!at_end() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) ++pos_;
    }

    std::string location(std::size_t at) const {
        std::size_t line = 1, column = 0;
        for (std::size_t i = 0; i < at && i < s_.size(); ++i) {
            if (s_[i] == '\n') {
                ++line;
                column = 0;
            } else {
                ++column;
            }
        }
        if (at < s_.size()) ++column;
        return " at line " + std::to_string(line) + " column " + std::to_string(column);
    }
    Unexpected<std::string> error(const std::string& what) const { return fail(what + location(pos_)); }
    Unexpected<std::string> error_at(const std::string& what, std::size_t at) const {
        return fail(what + location(at));
    }

    Expected<Json, std::string> parse_value(int depth = 0) {
        if (depth > 128) return error("recursion limit exceeded");
        skip_ws();
        if (at_end()) return error("EOF while parsing a value");
        const char c = s_[pos_];
        if (c == '"') {
            auto s = parse_string();
            if (!s) return fail(std::move(s).error());
            return Json(std::move(*s));
        }
        if (c == '{') return parse_object(depth);
        if (c == '[') return parse_array(depth);
        if (c == '-' || (c >= '0' && c <= '9')) return parse_number();
        for (auto [word, value] :
             {std::pair{"true", Json(true)}, std::pair{"false", Json(false)}, std::pair{"null", Json(nullptr)}}) {
            const std::string_view w(word);
            if (s_.substr(pos_, w.size()) == w) {
                pos_ += w.size();
                return value;
            }
        }
        return error("expected value");
    }

    Expected<Json, std::string> parse_array(int depth) {
        ++pos_;
        Json arr = Json::array();
        skip_ws();
        if (!at_end() && s_[pos_] == ']') {
            ++pos_;
            return arr;
        }
        for (;;) {
            auto v = parse_value(depth + 1);
            if (!v) return v;
            arr.push_back(std::move(*v));
            skip_ws();
            if (at_end()) return error("EOF while parsing a list");
            if (s_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (s_[pos_] == ']') {
                ++pos_;
                return arr;
            }
            return error("expected `,` or `]`");
        }
    }

    Expected<Json, std::string> parse_object(int depth) {
        ++pos_;
        Json obj = Json::object();
        skip_ws();
        if (!at_end() && s_[pos_] == '}') {
            ++pos_;
            return obj;
        }
        for (;;) {
            skip_ws();
            if (at_end()) return error("EOF while parsing an object");
            if (s_[pos_] != '"') return error("key must be a string");
            auto key = parse_string();
            if (!key) return fail(std::move(key).error());
            skip_ws();
            if (at_end() || s_[pos_] != ':') return error("expected `:`");
            ++pos_;
            auto v = parse_value(depth + 1);
            if (!v) return v;
            obj[*key] = std::move(*v);
            skip_ws();
            if (at_end()) return error("EOF while parsing an object");
            if (s_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (s_[pos_] == '}') {
                ++pos_;
                return obj;
            }
            return error("expected `,` or `}`");
        }
    }

    Expected<Json, std::string> parse_number() {
        const std::size_t start = pos_;
        bool is_float = false;
        if (s_[pos_] == '-') ++pos_;
        if (at_end() || !std::isdigit(static_cast<unsigned char>(s_[pos_]))) return error("invalid number");
        if (s_[pos_] == '0') {
            ++pos_;
        } else {
            while (!at_end() && std::isdigit(static_cast<unsigned char>(s_[pos_]))) ++pos_;
        }
        if (!at_end() && s_[pos_] == '.') {
            is_float = true;
            ++pos_;
            if (at_end() || !std::isdigit(static_cast<unsigned char>(s_[pos_]))) return error("invalid number");
            while (!at_end() && std::isdigit(static_cast<unsigned char>(s_[pos_]))) ++pos_;
        }
        if (!at_end() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
            is_float = true;
            ++pos_;
            if (!at_end() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
            if (at_end() || !std::isdigit(static_cast<unsigned char>(s_[pos_]))) return error("invalid number");
            while (!at_end() && std::isdigit(static_cast<unsigned char>(s_[pos_]))) ++pos_;
        }
        const char* first = s_.data() + start;
        const char* last = s_.data() + pos_;
        if (!is_float) {
            if (*first == '-') {
                std::int64_t i = 0;
                if (std::from_chars(first, last, i).ec == std::errc()) return Json(i);
            } else {
                std::uint64_t u = 0;
                if (std::from_chars(first, last, u).ec == std::errc()) return Json(u);
            }
        }
        double d = 0;
        std::from_chars(first, last, d);
        return Json(d);
    }

    static int hex_value(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    Expected<unsigned, std::string> parse_hex4() {
        if (pos_ + 4 > s_.size()) return error("EOF while parsing a string");
        unsigned v = 0;
        for (int i = 0; i < 4; ++i) {
            const int h = hex_value(s_[pos_++]);
            if (h < 0) return error("invalid escape");
            v = v * 16 + static_cast<unsigned>(h);
        }
        return v;
    }

    static void append_utf8(std::string& out, unsigned cp) {
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }

    Expected<std::string, std::string> parse_string() {
        ++pos_;  // opening quote
        std::string out;
        for (;;) {
            if (at_end()) return error("EOF while parsing a string");
            const char c = s_[pos_++];
            if (c == '"') return out;
            if (static_cast<unsigned char>(c) < 0x20)
                return error("control character (\\u0000-\\u001F) found while parsing a string");
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            if (at_end()) return error("EOF while parsing a string");
            const char e = s_[pos_++];
            switch (e) {
                case '"': out.push_back('"'); break;
                case '\\': out.push_back('\\'); break;
                case '/': out.push_back('/'); break;
                case 'b': out.push_back('\b'); break;
                case 'f': out.push_back('\f'); break;
                case 'n': out.push_back('\n'); break;
                case 'r': out.push_back('\r'); break;
                case 't': out.push_back('\t'); break;
                case 'u': {
                    auto hi = parse_hex4();
                    if (!hi) return fail(std::move(hi).error());
                    unsigned cp = *hi;
                    if (cp >= 0xDC00 && cp <= 0xDFFF) return error("lone leading surrogate in hex escape");
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        if (s_.substr(pos_, 2) != "\\u") return error("unexpected end of hex escape");
                        pos_ += 2;
                        auto lo = parse_hex4();
                        if (!lo) return fail(std::move(lo).error());
                        if (*lo < 0xDC00 || *lo > 0xDFFF) return error("lone leading surrogate in hex escape");
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (*lo - 0xDC00);
                    }
                    append_utf8(out, cp);
                    break;
                }
                default: return error("invalid escape");
            }
        }
    }

    std::string_view s_;
    std::size_t pos_ = 0;
};

}  // namespace

Expected<SettingsMap, std::string> parse_settings_text(std::string_view text) { return SettingsParser(text).parse(); }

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

AppResult<fs::path> settings_file_path(const AppHandle& app) {
    auto dir = app.app_data_dir();
    if (!dir) return fail(AppError::internal("Failed to get app data dir: " + dir.error()));
    struct stat st {};
    if (::stat(dir->c_str(), &st) != 0) {
        std::error_code ec;
        fs::create_directories(*dir, ec);
        if (ec) return fail(AppError::internal("Failed to create app data dir: " + ec.message()));
    }
    return *dir / "settings.json";
}

namespace {

// "settings.broken-20261216-184512.json", with "-2", "-3" ... when a file of
// that name is already there. Linked, not renamed, so nothing is overwritten.
Expected<fs::path, std::string> move_aside(const fs::path& path) {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
    for (int n = 1; n < 100; ++n) {
        const fs::path aside = path.parent_path() / ("settings.broken-" + std::string(stamp) +
                                                     (n == 1 ? "" : "-" + std::to_string(n)) + ".json");
        if (::link(path.c_str(), aside.c_str()) == 0) {
            if (::unlink(path.c_str()) != 0) return fail(errno_text(errno));
            return aside;
        }
        if (errno != EEXIST) return fail(errno_text(errno));
    }
    return fail(errno_text(EEXIST));
}

// The settings in the file, or why it cannot be them.
Expected<SettingsMap, std::string> settings_in(const BoundedRead& read) {
    if (read.truncated) return fail("it is larger than " + std::to_string(kMaxSettingsBytes) + " bytes");
    if (!is_valid_utf8(read.bytes)) return fail(std::string("stream did not contain valid UTF-8"));
    if (json_text_nested_deeper_than(read.bytes, kMaxJsonDepth)) return fail(json_depth_refusal("it"));
    return parse_settings_text(read.bytes);
}

}  // namespace

AppResult<SettingsMap> read_settings(AppHandle& app) {
    auto path = settings_file_path(app);
    if (!path) return fail(std::move(path).error());
    struct stat st {};
    if (::stat(path->c_str(), &st) != 0) return SettingsMap{};
    auto text = read_file_bounded(*path, kMaxSettingsBytes);
    if (!text) return fail(AppError::internal("Failed to read settings file: " + text.error()));
    auto settings = settings_in(*text);
    if (settings) return std::move(*settings);
    // A broken file would fail every settings command for good: it is kept
    // under another name and the settings start from the defaults.
    const std::string& fault = settings.error();
    auto aside = move_aside(*path);
    if (!aside)
        return fail(AppError::internal("Failed to parse settings file: " + fault +
                                       "; moving it aside failed: " + aside.error()));
    app.emit(kSettingsResetEvent, Json{{"path", aside->string()}, {"reason", fault}});
    return SettingsMap{};
}

AppResult<void> write_settings(const AppHandle& app, const SettingsMap& settings) {
    auto path = settings_file_path(app);
    if (!path) return fail(std::move(path).error());
    auto written = write_file_atomic_through_links(*path, settings_text(settings));
    if (!written) return fail(AppError::internal("Failed to write settings file: " + written.error()));
    return {};
}

}  // namespace brev
