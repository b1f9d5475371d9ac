/*
 * Lower-cases UTF-8 text independently of language and maps positions in the result back to the
 * source. Pure ASCII is handled here byte by byte; other text goes through ICU. LoweredText also
 * turns ICU's edit record into runs, which source_char and source_position search.
 */
#include "common/text_case.hpp"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/edits.h>

#include <algorithm>
#include <stdexcept>

namespace brev {
namespace {

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// ASCII lower-cases byte for byte in the root locale: most drawings' text
// needs no trip through ICU.
std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// `edits` may be null when no position map is wanted. ICU reports failure through `status`, which
// becomes an exception here.
std::string icu_lower(std::string_view text, icu::Edits* edits) {
    std::string out;
    out.reserve(text.size());
    icu::StringByteSink<std::string> sink(&out);
    UErrorCode status = U_ZERO_ERROR;
    icu::CaseMap::utf8ToLower("root", 0, icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())), sink,
                              edits, status);
    if (U_FAILURE(status)) throw std::runtime_error(std::string("lower-casing failed: ") + u_errorName(status));
    return out;
}

}  // namespace

std::string lower_case(std::string_view text) { return is_ascii(text) ? ascii_lower(text) : icu_lower(text, nullptr); }

LoweredText::LoweredText(std::string_view source) : source_(source) {
    if (is_ascii(source)) {
        lowered_ = ascii_lower(source);
        // ASCII keeps its length, so one run covers it all.
        if (!source.empty()) runs_.push_back({0, 0, source.size(), source.size(), true});
        return;
    }
    icu::Edits edits;
    lowered_ = icu_lower(source, &edits);
    UErrorCode status = U_ZERO_ERROR;
    auto it = edits.getFineIterator();
    // The iterator reports unchanged stretches as well as changes, so the runs cover the text
    // without gaps. For "a", the three-byte Kelvin sign and "b", they start at lowered bytes 0, 1,
    // 2 and source bytes 0, 1, 4.
    while (it.next(status)) {
        const auto lowered_begin = static_cast<std::size_t>(it.destinationIndex());
        const auto source_begin = static_cast<std::size_t>(it.sourceIndex());
        const auto new_len = static_cast<std::size_t>(it.newLength());
        const auto old_len = static_cast<std::size_t>(it.oldLength());
        const bool same = new_len == old_len;
        // Runs of equal length map byte for byte, changed or not: merge them.
        if (same && !runs_.empty() && runs_.back().same_length) {
            runs_.back().lowered_length += new_len;
            runs_.back().source_length += old_len;
            continue;
        }
        runs_.push_back({lowered_begin, source_begin, new_len, old_len, same});
    }
    if (U_FAILURE(status)) throw std::runtime_error(std::string("lower-casing failed: ") + u_errorName(status));
}

// Finds the last run starting at or before `pos`, which must lie inside the lowered text. In a run
// whose length changed, every byte answers the whole source span: the Kelvin sign's "k" at 1 gives
// 1 to 4. Elsewhere the offset carries over and is widened to the full character.
ByteSpan LoweredText::source_char(std::size_t pos) const {
    auto it = std::upper_bound(runs_.begin(), runs_.end(), pos,
                               [](std::size_t p, const Run& r) { return p < r.lowered_begin; });
    const Run& run = *std::prev(it);
    if (!run.same_length) return {run.source_begin, run.source_begin + run.source_length};
    std::size_t begin = run.source_begin + (pos - run.lowered_begin);
    std::size_t end = begin + 1;
    while (begin > 0 && is_continuation(source_[begin])) --begin;
    while (end < source_.size() && is_continuation(source_[end])) ++end;
    return {begin, end};
}

std::size_t LoweredText::source_position(std::size_t pos) const {
    // The end maps to the end, which source_char couldn't answer.
    if (pos >= lowered_.size()) return source_.size();
    return source_char(pos).begin;
}

}  // namespace brev
