#pragma once
// Deflating an RGBA frame for the crossing to the web view.
#include <cstdint>
#include <vector>

#include "doc_state/app_state.hpp"

namespace brev {

// The bytes in zlib's format at its fastest level: a page is mostly runs of
// one colour, which that level already shrinks about tenfold. Throws with
// zlib's cause when it fails.
ImageBytes deflate_frame(const std::vector<std::uint8_t>& frame);

}  // namespace brev
