#pragma once
// What the codecs read into and write from, and how they fail.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/expected.hpp"

namespace brev {

struct DecodedImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int channels = 0;   // 1 grey, 2 grey+alpha, 3 RGB, 4 RGBA
    int bit_depth = 8;  // 8 or 16; 16-bit samples are stored big-endian
    std::vector<std::uint8_t> pixels;
};

// The decoded size, known before any pixel memory is asked for.
struct ImageHeader {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int channels = 0;
    int bit_depth = 8;
    // Memory a pixel takes while it is decoded (a CMYK JPEG works in four).
    std::uint64_t working_bytes_per_pixel = 0;
};

// Where a decoder puts its rows: `begin` may refuse the size before any pixel
// memory is taken; `row` gives the memory of one row of the decoded layout.
struct RowTarget {
    std::function<Expected<void, std::string>(const ImageHeader&)> begin;
    std::function<std::uint8_t*(std::uint32_t y)> row;
};

// A target that fills `image` after `check` has accepted the size.
RowTarget into_image(DecodedImage& image, std::function<Expected<void, std::string>(const ImageHeader&)> check);

// Each caller words its own message; the kind says what went wrong.
struct CodecFault {
    enum class Kind {
        Refused,  // the target refused the size: `text` is its own
        Corrupt,  // the library's message, possibly empty
        NoCodec,  // the library could not set itself up
    };
    Kind kind;
    std::string text;
};

}  // namespace brev
