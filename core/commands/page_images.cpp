/*
 * Builds the texts that tell cached renderings apart, packs rendered pixels into frames and
 * removes a document's entries from the caches. The variant texts all pass through variant_number,
 * so requests whose rounded numbers read the same share an entry. Removal collects the matching
 * keys with stale_cache_keys while the caller holds that cache's lock, then pops them. The two
 * caches are locked one after the other, not together.
 */
#include "commands/page_images.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace brev {

std::string variant_number(float v, int decimals) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    // The largest float has 39 digits before the point; with a sign, the point and three decimals
    // that makes 44 characters.
    char buf[128];
    const auto res = std::to_chars(buf, buf + sizeof buf, static_cast<double>(v), std::chars_format::fixed, decimals);
    // to_chars writes no terminating zero, so the end comes from res.ptr.
    return std::string(buf, res.ptr);
}

std::string page_variant(float zoom) { return variant_number(zoom, 2); }

// Position and size are rounded to whole numbers: x of 10.2 and of 10.4 both read "10" and lead to
// the same entry.
std::string tile_variant(float x, float y, float w, float h, float zoom) {
    return "tile_" + variant_number(x, 0) + "_" + variant_number(y, 0) + "_" + variant_number(w, 0) + "_" +
           variant_number(h, 0) + "_" + variant_number(zoom, 1);
}

std::string rgba_page_variant(float zoom) { return "rgba_" + variant_number(zoom, 3); }

std::string rgba_tile_variant(float x, float y, float w, float h, float zoom) {
    return "rgba_" + tile_variant(x, y, w, h, zoom);
}

namespace {

void append_debug_text(std::string& out, const std::string& text) {
    out.push_back('"');
    // Read as unsigned, since a signed char would make UTF-8 bytes above 0x7F negative and send
    // them into the escape branch below.
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char esc[16];
                    std::snprintf(esc, sizeof esc, "\\u{%x}", c);
                    out += esc;
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
    }
    out.push_back('"');
}

// Shifts fix the byte order whatever the machine's own: 800 is 0x320 and is stored as 20 03 00 00.
void put_u32(std::uint8_t* at, std::uint32_t v) {
    at[0] = static_cast<std::uint8_t>(v);
    at[1] = static_cast<std::uint8_t>(v >> 8);
    at[2] = static_cast<std::uint8_t>(v >> 16);
    at[3] = static_cast<std::uint8_t>(v >> 24);
}

}  // namespace

std::string key_debug(const PageCacheKey& key) {
    std::string out = "(";
    append_debug_text(out, key.doc_id);
    out += ", " + std::to_string(key.page_index) + ", ";
    append_debug_text(out, key.variant);
    out += ")";
    return out;
}

ImageBytes encode_rgba_frame(OffsetRgba&& rendered) {
    // With a smaller offset the header would overwrite pixels.
    if (rendered.offset != kRgbaFrameHeader || rendered.bytes.size() < kRgbaFrameHeader)
        throw std::invalid_argument("pixels were not rendered behind room for the frame header");
    std::uint8_t* head = rendered.bytes.data();
    put_u32(head, kRgbaFrameMagic);
    put_u32(head + 4, rendered.width);
    put_u32(head + 8, rendered.height);
    put_u32(head + 12, rendered.stride);
    return std::make_shared<const std::vector<std::uint8_t>>(std::move(rendered.bytes));
}

std::vector<PageCacheKey> stale_cache_keys(const PageImageCache& cache, const std::string& doc_id) {
    std::vector<PageCacheKey> out;
    for (auto& key : cache.keys())
        if (key.doc_id == doc_id) out.push_back(std::move(key));
    return out;
}

bool drop_rgba_frames(AppState& state, const std::string& doc_id) {
    auto cache = state.rgba_cache.lock();
    if (!cache) return false;
    // The keys are gathered before the first pop, so the cache is not changed while it is being
    // walked.
    for (const auto& key : stale_cache_keys(**cache, doc_id)) (*cache)->pop(key);
    return true;
}

void drop_document_images(AppState& state, const std::string& doc_id) {
    if (auto cache = state.page_cache.lock())
        for (const auto& key : stale_cache_keys(**cache, doc_id)) (*cache)->pop(key);
    drop_rgba_frames(state, doc_id);
}

}  // namespace brev
