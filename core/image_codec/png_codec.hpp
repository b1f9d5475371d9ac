#pragma once
// PNG through libpng, from and to memory.
#include <string>
#include <string_view>
#include <vector>

#include "image_codec/pixels.hpp"

namespace brev {

enum class PngLayout {
    Stored,  // the file's own channels and depth (palettes and low depths widened to 8 bits)
    Bgra8,   // 8-bit straight BGRA, 16-bit samples scaled down as they are
};

Expected<void, CodecFault> decode_png(std::string_view bytes, PngLayout layout, const RowTarget& target);

struct PngSpec {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int channels = 4;  // as DecodedImage
    int bit_depth = 8;
    int compression_level = -1;  // zlib's default
    bool filtered = true;        // false writes every row unfiltered
};
// Gives row y, width * channels * bit_depth / 8 bytes, valid until the next call.
using PngRows = std::function<const std::uint8_t*(std::uint32_t y)>;

Expected<std::string, CodecFault> encode_png(const PngSpec& spec, const PngRows& rows);
Expected<std::vector<std::uint8_t>, CodecFault> encode_png_bytes(const PngSpec& spec, const PngRows& rows);

}  // namespace brev
