#pragma once
// JPEG decoding through libjpeg-turbo, from memory.
#include <string_view>

#include "image_codec/pixels.hpp"

namespace brev {

enum class JpegLayout {
    Stored,  // grey or RGB (CMYK becomes RGB)
    Bgrx,    // 8-bit BGR and an opaque fourth byte
};

Expected<void, CodecFault> decode_jpeg(std::string_view bytes, JpegLayout layout, const RowTarget& target);

}  // namespace brev
