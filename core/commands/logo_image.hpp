#pragma once
// Decoding the company logo from PNG, JPEG, WebP, GIF or BMP bytes (the format
// follows the signature, not the file name) and encoding it anew as PNG in the
// same pixel layout.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.hpp"
#include "image_codec/pixels.hpp"

namespace brev {

// Memory a decode may use before it is refused (pixels as declared by the header).
inline constexpr std::uint64_t kLogoDecodeLimit = 536870912;

enum class ImageFormat { Unknown, Png, Jpeg, Webp, Gif, Bmp };
ImageFormat detect_image_format(std::string_view bytes);

// Fails with the decoder's description of the fault.
Expected<DecodedImage, std::string> decode_image(std::string_view bytes);
// Fails with the encoder's description.
Expected<std::string, std::string> encode_png(const DecodedImage& image);

}  // namespace brev
