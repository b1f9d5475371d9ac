#pragma once
// Decoding the company logo from PNG, JPEG, WebP, GIF or BMP bytes (the format
// follows the signature, not the file name) and encoding it anew as PNG in the
// same pixel layout.
#include <cstdint>
#include <string>
#include <string_view>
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

// Memory a decode may use before it is refused (pixels as declared by the header).
inline constexpr std::uint64_t kLogoDecodeLimit = 536870912;

enum class ImageFormat { Unknown, Png, Jpeg, Webp, Gif, Bmp };
ImageFormat detect_image_format(std::string_view bytes);

// Fails with the decoder's description of the fault.
Expected<DecodedImage, std::string> decode_image(std::string_view bytes);
// Fails with the encoder's description.
Expected<std::string, std::string> encode_png(const DecodedImage& image);

}  // namespace brev
