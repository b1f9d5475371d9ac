#pragma once
// Images placed in a report, recognised by their bytes (PNG or JPEG),
// whatever their file is called.
#include <string>

#include "common/expected.hpp"

typedef struct _cairo_surface cairo_surface_t;

namespace brev::estimate {

// Images are refused beyond these sizes before any pixels are allocated.
inline constexpr unsigned kMaxImageSide = 16384;
inline constexpr unsigned long long kMaxImagePixels = 32'000'000;

// A new image surface (caller destroys) or the cause. JPEG bytes stay
// attached to the surface so the PDF embeds them unchanged.
Expected<cairo_surface_t*, std::string> decode_report_image(const std::string& bytes);

}  // namespace brev::estimate
