/*
 * Reads loosely typed markup JSON and limits what the painter gets: a missing or ill-typed member
 * comes back as null or nullopt, so callers choose their own fallbacks.
 */
#include "markup_raster/markup_properties.hpp"

#include <cmath>

namespace brev {

const Json* property(const Json& props, const char* key) {
    if (!props.is_object()) return nullptr;
    auto it = props.find(key);
    return it == props.end() ? nullptr : &*it;
}

std::optional<double> number_property(const Json& props, const char* key) {
    const Json* v = property(props, key);
    if (v == nullptr || !v->is_number()) return std::nullopt;
    return v->get<double>();
}

bool drawable(const markup::export_form::Point& p) {
    return std::abs(p.x) <= kMaxMarkupCoordinate && std::abs(p.y) <= kMaxMarkupCoordinate;  // NaN fails too
}

std::string_view visible_text(std::string_view text, float size, float room) {
    // Written as negations so that a NaN size or room also gives an empty view.
    if (!(size > 0) || !(room >= 0)) return text.substr(0, 0);
    // Size 10 and room 50 give ceil(50 / 1) + 1 = 51 code points.
    const double most = std::ceil(static_cast<double>(room) / (size / 10.0)) + 1;
    if (static_cast<double>(text.size()) <= most) return text;  // fewer bytes than allowed code points
    std::size_t at = 0;
    for (double seen = 0; at < text.size() && seen < most; ++seen) {
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    }
    return text.substr(0, at);
}

}  // namespace brev
