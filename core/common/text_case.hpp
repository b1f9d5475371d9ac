#pragma once
// Full Unicode lower-casing (root locale, final-sigma rule included) that
// remembers which original character every lower-cased byte came from, so
// that positions found in the lower-cased text can be reported in the
// original even where a character's lower case has another length.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace brev {

struct ByteSpan {
    std::size_t begin = 0;
    std::size_t end = 0;
};

class LoweredText {
public:
    // `source` must be valid UTF-8 and must outlive this value.
    explicit LoweredText(std::string_view source);

    const std::string& text() const { return lowered_; }
    // The original character that produced the lower-cased byte at `pos`
    // (pos < text().size()).
    ByteSpan source_char(std::size_t pos) const;
    // Where a position in the lower-cased text lies in the original: the start
    // of the character that produced the byte there, or the original's end.
    std::size_t source_position(std::size_t pos) const;

private:
    // A run where lower-cased and original bytes correspond one to one
    // (`same_length`), or one character whose lower case has another length.
    struct Run {
        std::size_t lowered_begin;
        std::size_t source_begin;
        std::size_t lowered_length;
        std::size_t source_length;
        bool same_length;
    };
    std::string_view source_;
    std::string lowered_;
    std::vector<Run> runs_;
};

// Lower-cased copy of valid UTF-8 text.
std::string lower_case(std::string_view text);

}  // namespace brev
