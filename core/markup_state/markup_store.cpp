/*
 * Keeps each page as an owning list of entries plus an R-tree whose values point back at those
 * entries. Changes to a page touch both: an entry's old box leaves the tree while the entry still
 * holds it, and a new box goes in once the entry is filled. Lookup by id scans the list and takes
 * the first match, while area queries go through the tree. Returned pointers refer to the stored
 * records, so removing an entry or reloading its page ends their validity.
 */
#include "markup_state/markup_store.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <boost/function_output_iterator.hpp>
#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>
#include <cstdint>
#include <limits>
#include <unordered_map>

namespace brev {
namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;

namespace {

using GeoPoint = bg::model::point<double, 2, bg::cs::cartesian>;
using GeoBox = bg::model::box<GeoPoint>;

constexpr double kDefaultCountPad = 20.0;

// A numeric symbolSize is returned as it is, zero and negative included; markup_bbox handles the
// sign.
double count_pad(const Json& properties) {
    if (!properties.is_object()) return kDefaultCountPad;
    auto it = properties.find("symbolSize");
    if (it == properties.end() || !it->is_number()) return kDefaultCountPad;
    return it->get<double>();
}

}  // namespace

MarkupBox markup_bbox(const markup::MarkupData& m) {
    // The bounds start inverted, so with no points the lower one stays above the upper one and the
    // unit box is returned. A single point makes them equal and passes on as a box of zero size.
    constexpr double big = std::numeric_limits<double>::max();
    double lx = big, ly = big, ux = -big, uy = -big;
    for (const auto& path : m.paths) {
        for (const auto& p : path) {
            lx = std::min(lx, p.x);
            ly = std::min(ly, p.y);
            ux = std::max(ux, p.x);
            uy = std::max(uy, p.y);
        }
    }
    if (lx > ux || ly > uy) return {0, 0, 1, 1};
    const double pad = m.type == "count" ? count_pad(m.properties) : 0.0;
    // A count at (100, 50) without a symbolSize gives (80, 30)-(120, 70). With x from 10 to 14 and
    // a symbolSize of -5, ax is 15 and bx is 9, which the return reorders to 9 and 15.
    const double ax = lx - pad, bx = ux + pad, ay = ly - pad, by = uy + pad;
    // A negative pad larger than half the extent turns the box inside out.
    return {std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by)};
}

namespace {

// Entries carry a serial of their own: the index removes by serial, so a page
// holding two markups with one id never loses the wrong box.
struct MarkupEntry {
    std::string id;
    markup::MarkupData markup;
    MarkupBox bbox;
    std::uint64_t serial = 0;
};

// The tree's own copy of the box, with a bare pointer to the entry. The copy does not follow the
// entry, so this value must leave the tree before the entry's box changes or the entry is
// destroyed.
struct IndexedEntry {
    GeoBox box;
    std::uint64_t serial;
    const MarkupEntry* entry;
};

struct IndexedBox {
    using result_type = const GeoBox&;
    result_type operator()(const IndexedEntry& e) const { return e.box; }
};

struct SameSerial {
    bool operator()(const IndexedEntry& a, const IndexedEntry& b) const { return a.serial == b.serial; }
};

using PageTree = bgi::rtree<IndexedEntry, bgi::quadratic<32, 8>, IndexedBox, SameSerial>;

GeoBox geo_box(const MarkupBox& b) { return GeoBox(GeoPoint(b.min_x, b.min_y), GeoPoint(b.max_x, b.max_y)); }

IndexedEntry indexed(const MarkupEntry& e) { return {geo_box(e.bbox), e.serial, &e}; }

struct Page {
    // Held by pointer so that entry addresses stay put when the vector grows, erases or is moved;
    // the tree values depend on this.
    std::vector<std::unique_ptr<MarkupEntry>> entries;
    PageTree tree;

    std::vector<std::unique_ptr<MarkupEntry>>::iterator find(const std::string& id) {
        return std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e->id == id; });
    }
};

}  // namespace

struct MarkupStore::Pages {
    std::unordered_map<std::string, Page> pages;
    std::uint64_t next_serial = 1;

    std::unique_ptr<MarkupEntry> make_entry(markup::MarkupData record) {
        auto e = std::make_unique<MarkupEntry>();
        e->id = record.id;
        e->bbox = markup_bbox(record);
        e->markup = std::move(record);
        e->serial = next_serial++;
        return e;
    }
    std::vector<std::unique_ptr<MarkupEntry>> make_entries(std::vector<markup::MarkupData> records);

    Page* find(const std::string& page_id) {
        auto it = pages.find(page_id);
        return it == pages.end() ? nullptr : &it->second;
    }
    const Page* find(const std::string& page_id) const {
        auto it = pages.find(page_id);
        return it == pages.end() ? nullptr : &it->second;
    }
};

MarkupStore::MarkupStore() : pages_(std::make_unique<Pages>()) {}
MarkupStore::~MarkupStore() = default;

void MarkupStore::upsert_markup(markup::MarkupData record) {
    // The page id must be read before the record is moved into the entry on the next line.
    Page& page = pages_->pages[record.page_id];
    auto entry = pages_->make_entry(std::move(record));
    auto old = page.find(entry->id);
    if (old != page.entries.end()) {
        // Removal finds its way by the box and then matches the serial, so it has to run while the
        // entry is alive and its bbox is still the one inserted.
        page.tree.remove(indexed(**old));
        page.entries.erase(old);
    }
    page.tree.insert(indexed(*entry));
    page.entries.push_back(std::move(entry));
}

bool MarkupStore::update_markup(const std::string& page_id, const std::string& markup_id, markup::MarkupData record) {
    Page* page = pages_->find(page_id);
    if (page == nullptr) return false;
    auto it = page->find(markup_id);
    if (it == page->entries.end()) return false;
    MarkupEntry& entry = **it;
    // Out under the old box, back in under the new one; the entry keeps its address, serial and
    // place in the list.
    page->tree.remove(indexed(entry));
    entry.bbox = markup_bbox(record);
    entry.markup = std::move(record);
    page->tree.insert(indexed(entry));
    return true;
}

// Takes only the first entry with this id. A page left without entries stays in the map.
bool MarkupStore::delete_markup(const std::string& page_id, const std::string& markup_id) {
    Page* page = pages_->find(page_id);
    if (page == nullptr) return false;
    auto it = page->find(markup_id);
    if (it == page->entries.end()) return false;
    page->tree.remove(indexed(**it));
    page->entries.erase(it);
    return true;
}

void MarkupStore::clear_markup_store() { pages_->pages.clear(); }

// Entries of the records, made in parallel, with their serials from the store's count.
std::vector<std::unique_ptr<MarkupEntry>> MarkupStore::Pages::make_entries(std::vector<markup::MarkupData> records) {
    const std::size_t n = records.size();
    const std::uint64_t first_serial = next_serial;
    // The whole block of serials is claimed before the loop, so the tasks share no counter: with
    // next_serial at 5, three records get 5, 6 and 7 and the next entry gets 8. Each task touches
    // only slot i of both vectors.
    next_serial += n;
    std::vector<std::unique_ptr<MarkupEntry>> entries(n);
    tbb::parallel_for(std::size_t{0}, n, [&](std::size_t i) {
        auto e = std::make_unique<MarkupEntry>();
        e->id = records[i].id;
        e->bbox = markup_bbox(records[i]);
        e->markup = std::move(records[i]);
        e->serial = first_serial + i;
        entries[i] = std::move(e);
    });
    return entries;
}

void MarkupStore::load_page_markups(const std::string& page_id, std::vector<markup::MarkupData> records) {
    auto entries = pages_->make_entries(std::move(records));
    std::vector<IndexedEntry> values;
    values.reserve(entries.size());
    for (const auto& e : entries) values.push_back(indexed(*e));

    Page page;
    page.tree = PageTree(values.begin(), values.end());  // packing construction
    // The tree already points at these entries; moving the vector passes on ownership without
    // relocating them.
    page.entries = std::move(entries);
    pages_->pages.insert_or_assign(page_id, std::move(page));
}

void MarkupStore::append_page_markups(const std::string& page_id, std::vector<markup::MarkupData> records) {
    Page& page = pages_->pages[page_id];
    for (auto& e : pages_->make_entries(std::move(records))) {
        page.tree.insert(indexed(*e));
        page.entries.push_back(std::move(e));
    }
}

std::vector<const markup::MarkupData*> MarkupStore::page_markups(const std::string& page_id) const {
    std::vector<const markup::MarkupData*> out;
    if (const Page* page = pages_->find(page_id)) {
        out.reserve(page->entries.size());
        for (const auto& e : page->entries) out.push_back(&e->markup);
    }
    return out;
}

std::vector<const markup::MarkupData*> MarkupStore::query_visible_markups(const std::string& page_id, double x0,
                                                                          double y0, double x1, double y1) const {
    std::vector<const markup::MarkupData*> out;
    const Page* page = pages_->find(page_id);
    if (page == nullptr) return out;
    const GeoBox area(GeoPoint(std::min(x0, x1), std::min(y0, y1)), GeoPoint(std::max(x0, x1), std::max(y0, y1)));
    // Matches arrive in the tree's order, not in list order as page_markups gives them.
    page->tree.query(bgi::intersects(area), boost::make_function_output_iterator(
                                                [&out](const IndexedEntry& v) { out.push_back(&v.entry->markup); }));
    return out;
}

}  // namespace brev
