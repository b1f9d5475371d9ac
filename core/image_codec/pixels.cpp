/*
 * Builds a row target over the caller's image, which it holds by reference, so the image must
 * outlive the target and begin must succeed before row is called.
 */
#include "image_codec/pixels.hpp"

namespace brev {

RowTarget into_image(DecodedImage& image, std::function<Expected<void, std::string>(const ImageHeader&)> check) {
    RowTarget target;
    target.begin = [&image, check = std::move(check)](const ImageHeader& header) -> Expected<void, std::string> {
        if (auto ok = check(header); !ok) return ok;
        image.width = header.width;
        image.height = header.height;
        image.channels = header.channels;
        image.bit_depth = header.bit_depth;
        image.pixels.resize(static_cast<std::size_t>(header.width) * header.height * header.channels *
                            (header.bit_depth / 8));
        return {};
    };
    target.row = [&image](std::uint32_t y) {
        // Row 2 of a 16-bit RGB image 10 pixels wide starts at byte 2 * 10 * 3 * 2 = 120.
        return image.pixels.data() + static_cast<std::size_t>(y) * image.width * image.channels * (image.bit_depth / 8);
    };
    return target;
}

}  // namespace brev
