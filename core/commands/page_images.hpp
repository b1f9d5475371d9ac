#pragma once
// The page-image caches' keys and the "MPXR" frame, shared by the scheme and
// the prefetch and invalidation commands.
#include <cstdint>
#include <string>
#include <vector>

#include "doc_state/app_state.hpp"
#include "mupdf_wrapper/mupdf_doc.hpp"

namespace brev {

// Fixed-point text of the float's exact value with `decimals` digits, ties
// to even; "inf", "-inf" and "NaN" for the non-finite values.
std::string variant_number(float v, int decimals);

std::string page_variant(float zoom);                                      // "3.00"
std::string tile_variant(float x, float y, float w, float h, float zoom);  // "tile_0_0_200_150_6.0"
std::string rgba_page_variant(float zoom);                                 // "rgba_3.000"
std::string rgba_tile_variant(float x, float y, float w, float h, float zoom);

// ("id", 2, "rgba_3.000") with quotes, backslashes and control characters escaped.
std::string key_debug(const PageCacheKey& key);

constexpr std::uint32_t kRgbaFrameMagic = 0x5258504D;  // "MPXR" little-endian
constexpr std::size_t kRgbaFrameHeader = 16;

// The finished frame, ready to be cached and answered as is: magic, width,
// height and stride as little-endian u32 written into the kRgbaFrameHeader
// bytes the pixels were rendered behind, so the pixels are not copied.
ImageBytes encode_rgba_frame(OffsetRgba&& rendered);

// Every key of the document, whatever its page and variant.
std::vector<PageCacheKey> stale_cache_keys(const PageImageCache& cache, const std::string& doc_id);

// Pops every RGBA frame of the document; false when the cache is poisoned.
bool drop_rgba_frames(AppState& state, const std::string& doc_id);

// Pops every cached image of the document, PNG and RGBA alike, so a handle
// that now reads another file never serves the previous file's pages; a
// poisoned cache is passed over.
void drop_document_images(AppState& state, const std::string& doc_id);

}  // namespace brev
