#pragma once
// The text of a single-file project split into its JSON, which is small, and
// the Base64 values of its top-level `embeddedPdfs`, which are most of its
// bytes. The file is read once through a small buffer: the JSON parser gets
// the former, and each value goes piece by piece to a sink (the decoder of
// its extracted copy), so no file-sized buffer is ever filled.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/expected.hpp"

namespace brev::project_io {

// The longest piece a sink is handed at once.
inline constexpr std::size_t kLegacyPieceMax = std::size_t{1} << 20;

// Where the split hands the embedded values, in the order the file holds them.
class EmbeddedValueSink {
public:
    virtual ~EmbeddedValueSink() = default;
    // The value of `id` begins at byte `offset` of the file (past its quote).
    virtual void begin(const std::string& id, std::uint64_t offset) = 0;
    // Its next piece as the file holds it, escapes and all.
    virtual void add(std::string_view piece) = 0;
    // It ended before byte `offset` (its closing quote); `plain` when no byte
    // of it needs unescaping or a UTF-8 check (see legacy_value).
    virtual void end(std::uint64_t offset, bool plain) = 0;
    // The value of `id` no longer counts: the member was given again (as a
    // string, begin follows), or the whole `embeddedPdfs` was.
    virtual void drop(const std::string& id) = 0;
};

// Reads the file on `fd` from where it stands to its end: its text with each
// embedded value emptied (""), the values handed to `sink`. Nothing when the
// text is not an object laid out as JSON, a value given twice was not plain,
// or the rest passes `json_limit` bytes: the caller then reads the file whole
// and the parser names the fault. Fails with the system's text of a read.
Expected<std::optional<std::string>, std::string> split_legacy_file(int fd, EmbeddedValueSink& sink,
                                                                    std::size_t json_limit);

// A split value as the parser reads it: the raw text when it needs no
// unescaping, else its unescaped text; nothing when the parser would refuse
// it (then the whole text is no JSON).
std::optional<std::string_view> legacy_value(std::string_view raw, std::string& unescaped);

}  // namespace brev::project_io
