#pragma once
// Every page's markups in list order, with an R-tree per page over their
// bounding boxes for the visible-area and hit queries.
#include <memory>
#include <string>
#include <vector>

#include "markup_state/markup_records.hpp"

namespace brev {

// Axis-aligned box in interface coordinates; min is never above max.
struct MarkupBox {
    double min_x = 0;
    double min_y = 0;
    double max_x = 0;
    double max_y = 0;
    bool operator==(const MarkupBox&) const = default;
};

// The box over all points of all paths; "count" markups are padded by their
// `symbolSize` (20 when it is not a number); no points give (0, 0)-(1, 1).
MarkupBox markup_bbox(const markup::MarkupData& m);

class MarkupStore {
public:
    MarkupStore();
    ~MarkupStore();
    MarkupStore(const MarkupStore&) = delete;
    MarkupStore& operator=(const MarkupStore&) = delete;

    // Files the record under its pageId; an entry with the same id on that
    // page is removed first, so the record ends up last in the page list.
    void upsert_markup(markup::MarkupData record);
    // Replaces the first entry with `markup_id` in place; false (and nothing
    // changes) when the page or the id is unknown.
    bool update_markup(const std::string& page_id, const std::string& markup_id, markup::MarkupData record);
    bool delete_markup(const std::string& page_id, const std::string& markup_id);
    void clear_markup_store();
    // Replaces the page's list and index with these records, in their order;
    // entries are made in parallel and the index is bulk-packed.
    void load_page_markups(const std::string& page_id, std::vector<markup::MarkupData> records);
    // Adds these records after the page's list, in their order (ids already
    // on the page are kept twice, as a bulk load keeps them); the page is made
    // when it is new.
    void append_page_markups(const std::string& page_id, std::vector<markup::MarkupData> records);

    // The results point into the store: valid while its lock is held.
    std::vector<const markup::MarkupData*> page_markups(const std::string& page_id) const;
    // Markups whose box meets the rectangle (closed intervals; the corners may
    // come in any order).
    std::vector<const markup::MarkupData*> query_visible_markups(const std::string& page_id, double x0, double y0,
                                                                 double x1, double y1) const;

private:
    struct Pages;
    std::unique_ptr<Pages> pages_;
};

}  // namespace brev
