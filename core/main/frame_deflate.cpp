/*
 * Compresses a whole frame with one zlib call into a shared buffer sized beforehand for the worst
 * case.
 */
#include "main/frame_deflate.hpp"

#include <zlib.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace brev {

ImageBytes deflate_frame(const std::vector<std::uint8_t>& frame) {
    // Passed to compress2 as the room available and overwritten with the bytes written, which the
    // resize below relies on.
    uLongf size = compressBound(static_cast<uLong>(frame.size()));
    auto out = std::make_shared<std::vector<std::uint8_t>>(size);
    const int status = compress2(out->data(), &size, frame.data(), static_cast<uLong>(frame.size()), Z_BEST_SPEED);
    if (status != Z_OK)
        throw std::runtime_error("Failed to deflate a frame of " + std::to_string(frame.size()) +
                                 " bytes (zlib status " + std::to_string(status) + ")");
    out->resize(size);
    out->shrink_to_fit();
    return out;
}

}  // namespace brev
