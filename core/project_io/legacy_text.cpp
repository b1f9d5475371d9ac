#include "project_io/legacy_text.hpp"

#include <cstring>

#include "common/json_text.hpp"

namespace brev::project_io {
namespace {

class Splitter {
public:
    explicit Splitter(std::string_view text) : text_(text) {}

    std::optional<LegacyText> run() {
        if (!skip_space() || text_[at_] != '{') return std::nullopt;
        ++at_;
        for (bool first = true;; first = false) {
            if (!skip_space()) return std::nullopt;
            if (text_[at_] == '}' && first) break;
            if (!first) {
                if (text_[at_] == '}') break;
                if (text_[at_] != ',') return std::nullopt;
                ++at_;
                if (!skip_space()) return std::nullopt;
            }
            auto key = read_key();
            if (!key) return std::nullopt;
            if (*key == "embeddedPdfs" && text_[at_] == '{') {
                // A member given twice counts with its last value.
                for (const auto& [id, value] : out_.embedded)
                    if (!drop(id)) return std::nullopt;
                if (!split_embedded()) return std::nullopt;
            } else if (!skip_value(0)) {
                return std::nullopt;
            }
        }
        out_.json.append(text_.substr(copied_));
        return std::move(out_);
    }

private:
    bool skip_space() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == '\t'))
            ++at_;
        return at_ < text_.size();
    }

    // From an opening quote to past the closing one; whether the string holds
    // only plain bytes (then [at_ + 1, end - 1) is its value as it is).
    std::optional<bool> skip_string() {
        std::size_t i = at_ + 1;
        bool plain = true;
        for (;;) {
            i += plain_json_run(text_, i);
            if (i >= text_.size()) return std::nullopt;
            if (text_[i] == '"') break;
            plain = false;
            i += text_[i] == '\\' ? 2 : 1;
        }
        at_ = i + 1;
        return plain;
    }

    // Past the closing quote of a string, looking only for its end: an
    // embedded value is megabytes, and the decoder checks every character.
    bool skip_long_string() {
        for (std::size_t i = at_ + 1;;) {
            const void* found = std::memchr(text_.data() + i, '"', text_.size() - i);
            if (found == nullptr) return false;
            const std::size_t quote = static_cast<std::size_t>(static_cast<const char*>(found) - text_.data());
            std::size_t backslashes = 0;
            while (quote - backslashes > at_ + 1 && text_[quote - backslashes - 1] == '\\') ++backslashes;
            if (backslashes % 2 == 0) {
                at_ = quote + 1;
                return true;
            }
            i = quote + 1;
        }
    }

    // A value taken out that no longer counts: it must still have been one
    // the parser would take, else the text is parsed whole.
    bool drop(const std::string& id) {
        auto it = out_.embedded.find(id);
        if (it == out_.embedded.end()) return true;
        const bool plain = plain_json_run(it->second, 0) == it->second.size();
        out_.embedded.erase(it);
        return plain;
    }

    // The key at a quote, its colon passed; escapes are undone by the parser.
    std::optional<std::string> read_key() {
        if (text_[at_] != '"') return std::nullopt;
        const std::size_t begin = at_;
        auto plain = skip_string();
        if (!plain) return std::nullopt;
        std::string key;
        if (*plain) {
            key = text_.substr(begin + 1, at_ - begin - 2);
        } else {
            auto parsed = parse_json_text(text_.substr(begin, at_ - begin), "a key");
            if (!parsed || !parsed->is_string()) return std::nullopt;
            key = parsed->get<std::string>();
        }
        if (!skip_space() || text_[at_] != ':') return std::nullopt;
        ++at_;
        if (!skip_space()) return std::nullopt;
        return key;
    }

    // Skips one value without judging it; the parser reads what stays.
    bool skip_value(std::size_t depth) {
        if (depth > kMaxJsonDepth) return false;
        const char c = text_[at_];
        if (c == '"') return skip_string().has_value();
        if (c == '{' || c == '[') {
            const char close = c == '{' ? '}' : ']';
            ++at_;
            for (;;) {
                if (!skip_space()) return false;
                const char d = text_[at_];
                if (d == close) {
                    ++at_;
                    return true;
                }
                if (d == ',' || d == ':') {
                    ++at_;
                    continue;
                }
                if (!skip_value(depth + 1)) return false;
            }
        }
        // A number, true, false, null or a fault for the parser.
        while (at_ < text_.size() && text_[at_] != ',' && text_[at_] != '}' && text_[at_] != ']' && text_[at_] != ':' &&
               text_[at_] != '"' && text_[at_] != '{' && text_[at_] != '[')
            ++at_;
        return true;
    }

    bool split_embedded() {
        ++at_;
        for (bool first = true;; first = false) {
            if (!skip_space()) return false;
            if (text_[at_] == '}') {
                ++at_;
                return true;
            }
            if (!first) {
                if (text_[at_] != ',') return false;
                ++at_;
                if (!skip_space()) return false;
            }
            auto id = read_key();
            if (!id) return false;
            const std::size_t begin = at_;
            if (text_[at_] != '"') {
                if (!drop(*id) || !skip_value(1)) return false;
                continue;
            }
            if (!skip_long_string()) return false;
            out_.json.append(text_.substr(copied_, begin + 1 - copied_));
            copied_ = at_ - 1;
            out_.embedded[*id] = text_.substr(begin + 1, at_ - begin - 2);
        }
    }

    std::string_view text_;
    std::size_t at_ = 0;
    std::size_t copied_ = 0;  // text before this is in out_.json
    LegacyText out_;
};

}  // namespace

std::optional<LegacyText> split_legacy_text(std::string_view text) { return Splitter(text).run(); }

std::optional<std::string_view> legacy_value(std::string_view raw, std::string& unescaped) {
    if (plain_json_run(raw, 0) == raw.size()) return raw;
    const std::string token = "\"" + std::string(raw) + "\"";
    if (!is_valid_utf8(token)) return std::nullopt;
    auto parsed = parse_json_text(token, "an embedded PDF");
    if (!parsed || !parsed->is_string()) return std::nullopt;
    unescaped = parsed->get<std::string>();
    return std::string_view(unescaped);
}

}  // namespace brev::project_io
