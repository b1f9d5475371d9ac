/*
 * Writes JSON values as compact text, reads text back into values, and holds the number, string
 * and UTF-8 helpers this needs. Writing starts in to_json_text, which hands one growing string
 * down the recursive write_value; floats pass through append_shortest and append_layout, strings
 * and keys through append_quoted. Quoting first makes the text valid UTF-8, then copies the
 * stretches plain_json_run finds and escapes what lies between them. Reading scans the raw text
 * for its depth before the parser sees it, and can attach a DuplicateWatch that follows the parse
 * events.
 */
#include "json_text.hpp"

#include <charconv>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstring>
#include <unordered_set>
#include <cmath>
#include <stdexcept>
#include <system_error>

#include "cpu.hpp"

namespace brev {
namespace {

// Appends the shortest digits of a finite, non-zero value, given in
// to_chars' scientific form: plain decimals for exponents from -5 to 15,
// scientific ("1e16", "1.5e-7") beyond. Writes without allocating: every
// number of every answer passes here.
void append_layout(std::string& out, std::string_view sci) {
    if (sci.front() == '-') {
        out.push_back('-');
        sci.remove_prefix(1);
    }
    // The caller passes to_chars' scientific form, so an 'e' is present; without one the exponent
    // text below could not be cut out.
    const std::size_t e_pos = sci.find('e');
    char digits[32];
    int n = 0;
    // Gathers the digits without the point: "1.2345e+02" gives "12345". Trailing zeros then go,
    // but one digit stays, so digits[0] can be read below.
    for (char c : sci.substr(0, e_pos))
        if (c != '.') digits[n++] = c;
    while (n > 1 && digits[n - 1] == '0') --n;
    std::string_view exp_text = sci.substr(e_pos + 1);
    // from_chars accepts a minus sign but no plus; with the '+' of "e+02" left in, exp would stay
    // 0.
    if (exp_text.front() == '+') exp_text.remove_prefix(1);
    int exp = 0;
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exp);
    const std::string_view all(digits, static_cast<std::size_t>(n));
    // How many digits stand left of the decimal point when exp is not negative: exponent 2 means
    // three.
    const int int_digits = exp + 1;
    if (exp >= 0 && exp <= 15) {
        // Too few digits to reach the point: "1.5e+02" has "15" and needs three, so one zero and
        // ".0" follow, giving "150.0".
        if (n <= int_digits) {
            out += all;
            out.append(static_cast<std::size_t>(int_digits - n), '0');
            out += ".0";
        } else {
            // The point falls inside the digits: "12345" with three integer digits becomes
            // "123.45".
            out += all.substr(0, static_cast<std::size_t>(int_digits));
            out.push_back('.');
            out += all.substr(static_cast<std::size_t>(int_digits));
        }
    } else if (exp < 0 && exp >= -5) {
        out += "0.";
        // Zeros between the point and the first digit: "1.5e-03" needs two of them and becomes
        // "0.0015".
        out.append(static_cast<std::size_t>(-exp - 1), '0');
        out += all;
    } else {
        out.push_back(digits[0]);
        if (n > 1) {
            out.push_back('.');
            out += all.substr(1);
        }
        out.push_back('e');
        char buf[8];
        // Writing the exponent anew drops the padding and the plus sign of to_chars: "1e-07" ends
        // as "1e-7".
        const auto res = std::to_chars(buf, buf + sizeof buf, exp);
        out.append(buf, res.ptr);
    }
}

// F stays the caller's own type, because the shortest digits depend on it: a float needs fewer
// than the double it widens to.
template <class F>
void append_shortest(std::string& out, F v) {
    if (!std::isfinite(v)) {
        out += "null";
    } else if (v == 0) {
        // A negative zero compares equal to 0, so the sign has to be asked for; it survives as
        // "-0.0".
        out += std::signbit(v) ? "-0.0" : "0.0";
    } else {
        char buf[64];
        const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
        append_layout(out, std::string_view(buf, static_cast<std::size_t>(res.ptr - buf)));
    }
}

template <class F>
std::string format_shortest(F v) {
    std::string out;
    append_shortest(out, v);
    return out;
}

// Length of the valid UTF-8 sequence starting at s[i], or 0 when invalid.
std::size_t utf8_sequence_length(std::string_view s, std::size_t i) {
    // Decodes the code point while checking the form, since the length alone can't tell overlong
    // forms and surrogates. The caller must pass i below s.size(). A stray continuation byte, or a
    // lead byte of 0xF8 and up, matches no pattern and gives 0.
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return 1;
    std::size_t len;
    unsigned min_cp;
    unsigned cp;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        min_cp = 0x80;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        min_cp = 0x800;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        min_cp = 0x10000;
        cp = b0 & 0x07;
    } else
        return 0;
    // A sequence cut off by the end of the text is invalid; this also keeps the loop below inside
    // the text.
    if (i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // min_cp rejects overlong forms: C0 80 decodes to 0, below the 0x80 a two-byte sequence must
    // reach. ED A0 80 decodes to 0xD800, a surrogate, and is refused too.
    if (cp < min_cp || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Appends the JSON string literal of a text (invalid UTF-8 replaced).
void append_quoted(std::string& out, std::string_view raw) {
    // Must outlive `text`, which views it when the input had to be repaired; valid input is quoted
    // without a copy.
    std::string replaced;
    const std::string_view text = is_valid_utf8(raw) ? raw : std::string_view(replaced = valid_utf8(raw));
    out.push_back('"');
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Runs that need no escape go in whole: embedded PDFs are megabytes of them.
        if (const std::size_t run = plain_json_run(text, i); run > 0) {
            out.append(text.substr(i, run));
            i += run;
            if (i == text.size()) break;
        }
        // Here the byte is a quote, a backslash, a control character or part of a multi-byte
        // sequence. The last is copied byte by byte, which is right because the whole text is
        // valid by now.
        const auto c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    static const char* hex = "0123456789abcdef";
                    out += "\\u00";
                    out.push_back(hex[c >> 4]);
                    out.push_back(hex[c & 0xF]);
                } else {
                    out.push_back(text[i]);
                }
        }
    }
    out.push_back('"');
}

template <class I>
void append_integer(std::string& out, I v) {
    // The longest 64-bit integer takes 20 characters, sign included, so to_chars can't run out of
    // room.
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, res.ptr);
}

// Appends one value and recurses into its children. The outermost value has depth 0, so 512 nested
// levels are written and an array or object at depth 512 throws. By then `out` holds half a text;
// to_json_text keeps that string local, so no caller receives it.
void write_value(std::string& out, const Json& v, std::size_t depth) {
    if (v.is_structured() && depth >= kMaxJsonDepth)
        throw std::length_error("JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
    switch (v.type()) {
        case Json::value_t::null:
        case Json::value_t::discarded: out += "null"; break;
        case Json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; break;
        case Json::value_t::number_integer: append_integer(out, v.get<std::int64_t>()); break;
        case Json::value_t::number_unsigned: append_integer(out, v.get<std::uint64_t>()); break;
        case Json::value_t::number_float: append_shortest(out, v.get<double>()); break;
        case Json::value_t::string: append_quoted(out, v.get_ref<const std::string&>()); break;
        case Json::value_t::array: {
            out.push_back('[');
            bool first = true;
            for (const auto& e : v) {
                if (!first) out.push_back(',');
                first = false;
                write_value(out, e, depth + 1);
            }
            out.push_back(']');
            break;
        }
        case Json::value_t::object: {
            out.push_back('{');
            bool first = true;
            for (auto it = v.begin(); it != v.end(); ++it) {
                if (!first) out.push_back(',');
                first = false;
                append_quoted(out, it.key());
                out.push_back(':');
                write_value(out, it.value(), depth + 1);
            }
            out.push_back('}');
            break;
        }
        case Json::value_t::binary: out += "null"; break;
    }
}

}  // namespace

// Both share one template but give different digits: 0.1f prints as "0.1" through format_f32,
// while the same float widened prints as "0.10000000149011612" through format_f64.
std::string format_f64(double v) { return format_shortest(v); }
std::string format_f32(float v) { return format_shortest(v); }

std::string format_fixed(double v, int decimals) {
    if (!std::isfinite(v)) return "null";
    // The largest double has 309 integer digits, so large values still leave room for decimals.
    // When a request doesn't fit, to_chars reports an error and the answer is "null".
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    if (res.ec != std::errc()) return "null";
    return std::string(buf, res.ptr);
}

Json json_f32(float v) {
    if (!std::isfinite(v)) return Json(static_cast<double>(v));
    char buf[64];
    // Takes the float's shortest text and reads it back as a double: 0.1f becomes "0.1", then the
    // double 0.1, which the writer prints as "0.1" again. The stored number is therefore not
    // exactly the widened float.
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    double d = 0;
    std::from_chars(buf, res.ptr, d);
    return Json(d);
}

namespace {

#if defined(__x86_64__) || defined(__i386__)
// The bytes in the leading 32-byte blocks of `p` that hold no byte a JSON
// string must escape or check; embedded PDFs are megabytes of such runs.
__attribute__((target("avx2"))) inline __m256i special_bytes(const char* p) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    // Marks each byte that ends a plain run with 0xFF and leaves the rest zero. The compare is
    // signed, so bytes from 0x80 up count as negative and are marked along with the control
    // characters.
    return _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('"')), _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\\'))),
        _mm256_cmpgt_epi8(_mm256_set1_epi8(0x20), v));
}

// Answers a multiple of 32: it stops before the block that holds a special byte, not at the byte
// itself, and the caller's narrower loops find the exact place. With 100 plain bytes it takes 64,
// then 32, and returns 96. Call it only after cpu_has_avx2, as it is compiled to AVX2 instructions
// whatever the build targets.
__attribute__((target("avx2"))) std::size_t plain_blocks_avx2(const char* p, std::size_t n) {
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        const __m256i a = special_bytes(p + i), b = special_bytes(p + i + 32);
        if (!_mm256_testz_si256(_mm256_or_si256(a, b), _mm256_or_si256(a, b))) break;
    }
    // Also runs after the loop above broke off, to take the first half of that pair when only the
    // second holds a special byte.
    for (; i + 32 <= n; i += 32) {
        const __m256i a = special_bytes(p + i);
        if (!_mm256_testz_si256(a, a)) break;
    }
    return i;
}
#endif

}  // namespace

// Tries the widest step first and hands the remainder to narrower ones, each going on from the
// same `i`. `from` must not exceed the text's size, since the remaining length is an unsigned
// subtraction.
std::size_t plain_json_run(std::string_view text, std::size_t from) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
    // A byte of `x` is zero (the classic test: no false positives once any
    // true one is ruled out, which is all a run needs).
    auto has_zero = [](std::uint64_t x) { return (x - kOnes) & ~x & kHigh; };
    std::size_t i = from;
#if defined(__x86_64__) || defined(__i386__)
    if (cpu_has_avx2()) i += plain_blocks_avx2(text.data() + i, text.size() - i);
#endif
#ifdef __SSE2__
    // Sixteen bytes a compare: a signed byte below 0x20 is a control
    // character or part of a multi-byte sequence.
    const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'), space = _mm_set1_epi8(0x20);
    for (; i + 16 <= text.size(); i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
        const __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                                             _mm_cmplt_epi8(v, space));
        // Bit k of the mask stands for byte k of the block, so the lowest set bit is the first
        // special byte: mask 0b1000 means three more plain bytes.
        if (const int mask = _mm_movemask_epi8(special); mask != 0) return i + __builtin_ctz(mask) - from;
    }
#endif
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t w;
        // memcpy reads the word at any alignment.
        std::memcpy(&w, text.data() + i, 8);
        const std::uint64_t special = (w & kHigh) | has_zero(w ^ (kOnes * '"')) | has_zero(w ^ (kOnes * '\\')) |
                                      ((w - kOnes * 0x20) & ~w & kHigh);
        // The word only tells that something special may be in it. The byte loop below finds
        // where, so a false hit costs a few single steps and never shortens the run.
        if (special != 0) break;
    }
    for (; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
    }
    return i - from;
}

// Steps over eight ASCII bytes at once where it can; a word with any high bit set is taken one
// character at a time until the next such word.
bool is_valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        // ASCII eight bytes at a time.
        if (i + 8 <= text.size()) {
            std::uint64_t w;
            std::memcpy(&w, text.data() + i, 8);
            if ((w & 0x8080808080808080ull) == 0) {
                i += 8;
                continue;
            }
        }
        const auto n = utf8_sequence_length(text, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string valid_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto n = utf8_sequence_length(text, i);
        if (n == 0) {
            out += kReplacement;
            // Moves on by one byte only, so valid text right after a bad byte survives. A cut-off
            // sequence such as E2 82 at the end therefore becomes two replacement characters.
            ++i;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::string describe_json_value(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        case Json::value_t::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
        case Json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
        // Uses the writer's own format, so 5.0 is reported as `5.0` and stays distinct from the
        // integer `5`.
        case Json::value_t::number_float: return "floating point `" + format_f64(v.get<double>()) + "`";
        case Json::value_t::string: return "string " + json_quote(v.get_ref<const std::string&>());
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        default: return "value";
    }
}

std::string json_quote(std::string_view raw) {
    std::string out;
    append_quoted(out, raw);
    return out;
}

std::string to_json_text(const Json& value) {
    std::string out;
    write_value(out, value, 0);
    return out;
}

// Counts open brackets without recursion or allocation, so it can run on hostile depths before any
// parsing. With limit 1, "[[" answers true at the second bracket.
bool json_text_nested_deeper_than(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            // Skips the escaped character, so that \" doesn't end the string and the brackets
            // after it aren't counted.
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            // Surplus closing brackets are ignored below, because an unsigned depth would wrap
            // around from 0.
            if (++depth > limit) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

bool json_nested_deeper_than(const Json& value, std::size_t limit) {
    if (!value.is_structured()) return false;
    // `limit` shrinks by one per level, which also bounds the recursion. For [[1]] and limit 1 the
    // inner array arrives here with 0 and answers true.
    if (limit == 0) return true;
    for (const Json& child : value)
        if (json_nested_deeper_than(child, limit - 1)) return true;
    return false;
}

std::string json_depth_refusal(std::string_view source) {
    return std::string(source) + " is nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
}

namespace {

// Follows the parse: one frame per open object or array, with the keys met.
class DuplicateWatch {
public:
    // Holds a reference, so copies of the watch made by the parser still report into the caller's
    // optional, which must outlive the parse.
    explicit DuplicateWatch(std::optional<DuplicateKey>& found) : found_(found) {}

    bool operator()(int, Json::parse_event_t event, Json& parsed) {
        switch (event) {
            case Json::parse_event_t::object_start: frames_.push_back({true, {}, {}}); break;
            case Json::parse_event_t::array_start: frames_.push_back({false, {}, {}}); break;
            case Json::parse_event_t::object_end:
            case Json::parse_event_t::array_end:
                if (!frames_.empty()) frames_.pop_back();
                break;
            case Json::parse_event_t::key:
                if (!frames_.empty()) note(parsed.get<std::string>());
                break;
            case Json::parse_event_t::value: break;
        }
        // True tells the parser to keep the element; the watch observes and filters nothing out.
        return true;
    }

private:
    // `last` is the key most recently met in an object, which is the one whose value is being
    // parsed while deeper frames are open. Array frames leave both `keys` and `last` empty.
    struct Frame {
        bool object;
        std::unordered_set<std::string> keys;
        std::string last;
    };

    void note(std::string key) {
        Frame& frame = frames_.back();
        const bool seen = !frame.keys.insert(key).second;
        if (seen && !found_) {
            DuplicateKey d;
            // Leaves out the innermost frame, whose own key is the repeated one. For
            // {"a":[{"b":1,"b":2}]} the path is "a", "[]" and the key "b".
            for (std::size_t i = 0; i + 1 < frames_.size(); ++i)
                d.path.push_back(frames_[i].object ? frames_[i].last : "[]");
            d.key = key;
            found_ = std::move(d);
        }
        // Set after the path is built and for repeated keys too, so deeper frames see the right
        // parent.
        frame.last = std::move(key);
    }

    std::optional<DuplicateKey>& found_;
    std::vector<Frame> frames_;
};

}  // namespace

Expected<Json, std::string> parse_json_text(std::string_view text, std::string_view source,
                                            std::optional<DuplicateKey>* duplicate) {
    // Refused before parsing, so no deeply nested value is ever built.
    if (json_text_nested_deeper_than(text, kMaxJsonDepth)) return fail(json_depth_refusal(source));
    try {
        if (!duplicate) return Json::parse(text);
        // Clears what an earlier call left, since the watch records only while the optional is
        // empty.
        duplicate->reset();
        return Json::parse(text, DuplicateWatch(*duplicate));
    } catch (const std::exception& e) {
        return fail(std::string(e.what()));
    }
}

}  // namespace brev
