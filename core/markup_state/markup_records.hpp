#pragma once
// Markup records as the interface sends them. Stored markups carry their page
// and 64-bit points; export requests list markups under page keys and carry
// 32-bit points. The two forms never convert into each other.
#include <string>
#include <vector>

#include "common/json_text.hpp"

namespace brev::markup {

struct Point {
    double x = 0;
    double y = 0;
};

// Store form: the record exactly as received, filed under `page_id`.
struct MarkupData {
    std::string id;
    std::string type;
    std::vector<std::vector<Point>> paths;
    Json properties;  // any JSON value, key order and number kinds kept
    std::string page_id;
};

// Deepest nesting of arrays and objects accepted in `properties`.
constexpr std::size_t kMaxPropertiesDepth = 512;

// Store form as the list queries write it: keys id, type, paths, properties,
// pageId, in that order.
Json store_form_json(const MarkupData& m);

namespace export_form {

struct Point {
    float x = 0;
    float y = 0;
};

struct MarkupData {
    std::string id;
    std::string type;
    std::vector<std::vector<Point>> paths;
    Json properties;
};

struct Size {
    float width = 0;
    float height = 0;
};

struct LegendItem {
    std::string name;
    std::string color;
    std::string quantity;
};

struct LegendData {
    std::vector<LegendItem> items;
    Point position;
    Size size;
};

}  // namespace export_form
}  // namespace brev::markup
