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

bool finite(const markup::export_form::Point& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

}  // namespace brev
