/*
 * Builds the JSON form of a stored markup bottom up, moving each finished level into its parent.
 */
#include "markup_state/markup_records.hpp"

namespace brev::markup {

Json store_form_json(const MarkupData& m) {
    // Starting from an explicit array makes a markup without paths give [] and not null.
    Json paths = Json::array();
    for (const auto& path : m.paths) {
        Json points = Json::array();
        for (const auto& p : path) {
            Json point = Json::object();
            point["x"] = p.x;
            point["y"] = p.y;
            points.push_back(std::move(point));
        }
        paths.push_back(std::move(points));
    }
    Json out = Json::object();
    out["id"] = m.id;
    out["type"] = m.type;
    out["paths"] = std::move(paths);
    out["properties"] = m.properties;
    out["pageId"] = m.page_id;
    return out;
}

}  // namespace brev::markup
