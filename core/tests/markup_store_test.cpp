// The markup store's lists and per-page index, and its eight commands through
// the dispatcher.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>

#include "markup_state/markup_readers.hpp"
#include "markup_state/markup_store.hpp"
#include "support/command_fixture.hpp"

namespace brev {
namespace {

using markup::MarkupData;
using testing::CommandFixture;

// Takes its parts by value and moves them into the record. The page defaults to "d:0", which most
// of the tests below work on.
MarkupData record(std::string id, std::string type, std::vector<std::vector<markup::Point>> paths,
                  Json properties = Json::object(), std::string page = "d:0") {
    return MarkupData{std::move(id), std::move(type), std::move(paths), std::move(properties), std::move(page)};
}

// Keeps the order of the records, for checks where the place in the page's list matters.
std::vector<std::string> ids(const std::vector<const MarkupData*>& records) {
    std::vector<std::string> out;
    for (const auto* m : records) out.push_back(m->id);
    return out;
}

// For query results, where the order is not part of the check. A multiset still counts repeated
// ids, which a set would merge.
std::multiset<std::string> id_set(const std::vector<const MarkupData*>& records) {
    auto v = ids(records);
    return {v.begin(), v.end()};
}

TEST(MarkupBbox, CoversThePointsAndPadsCountsBySymbolSize) {
    struct Case {
        const char* what;
        MarkupData m;
        MarkupBox box;
    };
    // Only the exact type "count" is padded, by symbolSize on each side, or by 20 when that is
    // missing or not a number. A negative pad can cross the edges over: for x from 0 to 10 and -8
    // they become 8 and 2, which are put back in order as 2 to 8. Without any points the box is
    // the unit square, with no padding even for a count.
    const Case cases[] = {
        {"count without symbolSize", record("a", "count", {{{100, 100}}}), {80, 80, 120, 120}},
        {"symbolSize as text", record("a", "count", {{{100, 100}}}, {{"symbolSize", "5"}}), {80, 80, 120, 120}},
        {"symbolSize null", record("a", "count", {{{0, 0}}}, {{"symbolSize", nullptr}}), {-20, -20, 20, 20}},
        {"properties not an object", record("a", "count", {{{0, 0}}}, Json::array()), {-20, -20, 20, 20}},
        {"negative symbolSize", record("a", "count", {{{10, 10}}}, {{"symbolSize", -5}}), {5, 5, 15, 15}},
        {"negative pad beyond half the extent swaps",
         record("a", "count", {{{0, 0}, {10, 0}}}, {{"symbolSize", -8}}),
         {2, -8, 8, 8}},
        {"fractional symbolSize", record("a", "count", {{{0, 0}}}, {{"symbolSize", 2.5}}), {-2.5, -2.5, 2.5, 2.5}},
        {"other types are not padded", record("a", "Count", {{{1, 2}, {-3, 7}}}, {{"symbolSize", 9}}), {-3, 2, 1, 7}},
        {"every path counts", record("a", "area", {{{5, 5}}, {}, {{-1, 9}}}), {-1, 5, 5, 9}},
        {"no points at all", record("a", "count", {{}, {}}), {0, 0, 1, 1}},
        {"no paths", record("a", "area", {}), {0, 0, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(markup_bbox(c.m), c.box);
    }
}

TEST(MarkupStoreLists, AddReplacesTheSameIdOnItsPageAndMovesItToTheEnd) {
    MarkupStore s;
    s.upsert_markup(record("a", "draw", {{{0, 0}}}));
    s.upsert_markup(record("b", "draw", {{{50, 50}}}));
    // The same id on the same page replaces the first record and goes behind "b".
    s.upsert_markup(record("a", "draw", {{{200, 200}}}));
    // Ids are unique per page, not across the store, so this one leaves the "a" on d:0 alone.
    s.upsert_markup(record("a", "draw", {{{0, 0}}}, Json::object(), "d:1"));
    EXPECT_EQ(ids(s.page_markups("d:0")), (std::vector<std::string>{"b", "a"}));
    // The replaced record stood at the origin; finding nothing there shows that its old box has
    // left the index.
    EXPECT_EQ(ids(s.query_visible_markups("d:0", -1, -1, 1, 1)), std::vector<std::string>{});
    EXPECT_EQ(ids(s.query_visible_markups("d:0", 199, 199, 201, 201)), std::vector<std::string>{"a"});
    EXPECT_TRUE(s.delete_markup("d:1", "a"));
    EXPECT_EQ(s.page_markups("d:0").size(), 2u);
    // A page whose last record is gone reads as empty, and a second delete on it answers false.
    EXPECT_TRUE(s.page_markups("d:1").empty());
    EXPECT_FALSE(s.delete_markup("d:1", "a"));
    EXPECT_FALSE(s.delete_markup("nowhere", "a"));
}

TEST(MarkupStoreLists, UpdateKeepsThePlaceAndTheEntryId) {
    MarkupStore s;
    for (const char* id : {"a", "b", "c"}) s.upsert_markup(record(id, "draw", {{{0, 0}}}));
    // An unknown id or page makes the update answer false, and nothing is inserted in its place.
    EXPECT_FALSE(s.update_markup("d:0", "zz", record("zz", "draw", {{{9, 9}}})));
    EXPECT_FALSE(s.update_markup("d:9", "a", record("a", "draw", {{{9, 9}}})));
    EXPECT_EQ(ids(s.page_markups("d:0")), (std::vector<std::string>{"a", "b", "c"}));

    // The record renames itself; the entry is still found by its old id.
    EXPECT_TRUE(s.update_markup("d:0", "b", record("renamed", "draw", {{{300, 300}}}, Json::object(), "other")));
    // The new record takes over the middle place. Its own page "other" has no effect: the page
    // given in the call decides.
    EXPECT_EQ(ids(s.page_markups("d:0")), (std::vector<std::string>{"a", "renamed", "c"}));
    EXPECT_EQ(ids(s.query_visible_markups("d:0", 290, 290, 310, 310)), std::vector<std::string>{"renamed"});
    // Only "a" and "c" are left at the origin, so the updated record's old box is gone from the
    // index.
    EXPECT_EQ(ids(s.query_visible_markups("d:0", -1, -1, 1, 1)).size(), 2u);
    // The second update still goes by "b", the id the entry was added under, and must take away
    // the box at 300 that the first update put in.
    EXPECT_TRUE(s.update_markup("d:0", "b", record("again", "draw", {{{400, 400}}})));
    EXPECT_TRUE(s.query_visible_markups("d:0", 290, 290, 310, 310).empty());
    // Deleting goes by the entry's id too, so a name that only the record has carried finds
    // nothing.
    EXPECT_FALSE(s.delete_markup("d:0", "renamed"));
    EXPECT_TRUE(s.delete_markup("d:0", "b"));
    EXPECT_EQ(ids(s.page_markups("d:0")), (std::vector<std::string>{"a", "c"}));
}

TEST(MarkupStoreQueries, MeetTheRectangleAsClosedIntervalsWithCornersInAnyOrder) {
    MarkupStore s;
    s.upsert_markup(record("left", "draw", {{{0, 0}, {10, 10}}}));
    s.upsert_markup(record("right", "draw", {{{20, 0}, {30, 10}}}));
    s.upsert_markup(record("big", "draw", {{{-100, -100}, {100, 100}}}));
    // Has a path but no points, so it is indexed under the unit square and can be found near the
    // origin.
    s.upsert_markup(record("empty", "note", {{}}));
    struct Case {
        double x0, y0, x1, y1;
        std::multiset<std::string> found;
    };
    // Touching counts as meeting: x from 10 to 20 reaches the right edge of "left" and the left
    // edge of "right". The last case starts at 100.5, half a unit past "big", and finds nothing.
    const Case cases[] = {
        {10, 10, 20, 10, {"left", "right", "big"}},  // touches both at their edges
        {20, 10, 10, 10, {"left", "right", "big"}},  // swapped corners
        {11, 2, 19, 3, {"big"}},                     // between the two
        {10.5, 0.5, 10.5, 0.5, {"big"}},             // a point
        {-500, -500, 500, 500, {"left", "right", "big", "empty"}},
        {1, 1, 0.5, 0.5, {"left", "big", "empty"}},  // the no-point box (0,0)-(1,1)
        {100.5, 0, 200, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x0 << "," << c.y0 << " " << c.x1 << "," << c.y1);
        EXPECT_EQ(id_set(s.query_visible_markups("d:0", c.x0, c.y0, c.x1, c.y1)), c.found);
    }
    // The index is kept per page, so the same wide rectangle finds nothing on another one.
    EXPECT_TRUE(s.query_visible_markups("d:1", -500, -500, 500, 500).empty());
}

// Two markups with one id on a page (a bulk load allows it): deleting or
// updating the first must move the first one's box, never the other's.
TEST(MarkupStoreQueries, DuplicateIdsKeepListAndIndexInStep) {
    // Both orders are tried because an index that picked a box by id alone could hit the right one
    // by luck in one of them.
    for (bool near_first : {true, false}) {
        SCOPED_TRACE(near_first ? "near one first" : "far one first");
        MarkupStore s;
        auto near = record("dup", "draw", {{{0, 0}, {10, 10}}}, {{"which", "near"}});
        auto far = record("dup", "draw", {{{1000, 1000}, {1010, 1010}}}, {{"which", "far"}});
        std::vector<MarkupData> records;
        records.push_back(near_first ? near : far);
        records.push_back(near_first ? far : near);
        // Five other records around (500, 500), away from both duplicates, to show at the end that
        // nothing else was touched.
        for (int i = 0; i < 5; ++i) records.push_back(record("x" + std::to_string(i), "draw", {{{500.0 + i, 500}}}));
        // The bulk load keeps both "dup" records, whereas adding them one by one would let the
        // second replace the first.
        s.load_page_markups("d:0", records);

        const char* second = near_first ? "far" : "near";
        // Names the duplicates that the index finds in a rectangle by their "which" property,
        // since their ids cannot tell them apart.
        auto which = [&](double x0, double y0, double x1, double y1) {
            std::multiset<std::string> out;
            for (const auto* m : s.query_visible_markups("d:0", x0, y0, x1, y1))
                if (m->id == "dup") out.insert(m->properties["which"].get<std::string>());
            return out;
        };
        auto everywhere = [&] { return which(-1e9, -1e9, 1e9, 1e9); };
        EXPECT_EQ(everywhere(), (std::multiset<std::string>{"near", "far"}));

        // The update goes to the first "dup" in list order, so the second must keep both its
        // record and its box.
        ASSERT_TRUE(s.update_markup("d:0", "dup", record("dup", "draw", {{{-50, -50}}}, {{"which", "moved"}})));
        EXPECT_EQ(everywhere(), (std::multiset<std::string>{"moved", second}));
        // The box has followed the record to (-50, -50).
        EXPECT_EQ(which(-51, -51, -49, -49), std::multiset<std::string>{"moved"});

        // The moved record is still first in the list, so it is the one deleted, and its new box
        // has to go with it.
        ASSERT_TRUE(s.delete_markup("d:0", "dup"));
        EXPECT_EQ(everywhere(), std::multiset<std::string>{second});
        EXPECT_TRUE(which(-51, -51, -49, -49).empty());
        // The remaining duplicate is now the first match; after this no "dup" is left in the list
        // or in the index.
        ASSERT_TRUE(s.delete_markup("d:0", "dup"));
        EXPECT_TRUE(everywhere().empty());
        EXPECT_FALSE(s.delete_markup("d:0", "dup"));
        // List and index both still hold the five others, so neither lost an entry that the other
        // kept.
        EXPECT_EQ(s.page_markups("d:0").size(), 5u);
        EXPECT_EQ(s.query_visible_markups("d:0", -1e9, -1e9, 1e9, 1e9).size(), 5u);
    }
}

TEST(MarkupStoreLists, BulkLoadKeepsOrderAndRepeatsAndReplacesThePage) {
    MarkupStore s;
    s.upsert_markup(record("old", "draw", {{{0, 0}}}));
    std::vector<MarkupData> records;
    // Counts down from 999 and takes ids modulo 500, so each id occurs twice, at x = i and x = i +
    // 500. The first is 999 % 500 = 499 and the last is 0.
    for (int i = 999; i >= 0; --i) records.push_back(record(std::to_string(i % 500), "draw", {{{i * 1.0, 0}}}));
    s.load_page_markups("d:0", records);
    auto all = ids(s.page_markups("d:0"));
    ASSERT_EQ(all.size(), 1000u);
    EXPECT_EQ(all.front(), "499");
    EXPECT_EQ(all.back(), "0");
    // The record that was on the page before the load is gone, since a load replaces the page.
    EXPECT_EQ(std::count(all.begin(), all.end(), "old"), 0);
    // Only i = 10 lies at x = 10; the other record with id "10" is at 510. A thousand boxes must
    // still be told apart by position.
    EXPECT_EQ(id_set(s.query_visible_markups("d:0", 10, -1, 10, 1)), std::multiset<std::string>{"10"});
    EXPECT_EQ(s.query_visible_markups("d:0", -1, -1, 1e6, 1).size(), 1000u);
}

// Runs the commands through the dispatcher with JSON arguments, so argument names, answers and
// error texts are checked as a caller sees them.
class MarkupCommands : public CommandFixture {
protected:
    // Builds a one-point record as JSON text. id, type and page are pasted in without escaping, so
    // they must not contain quotes or backslashes. std::to_string writes six decimals, so the
    // coordinates are parsed as floating point.
    static Json markup(const std::string& id, const std::string& page, double x, double y,
                       const std::string& type = "draw") {
        return Json::parse(R"({"id":")" + id + R"(","type":")" + type + R"(","paths":[[{"x":)" + std::to_string(x) +
                           R"(,"y":)" + std::to_string(y) + R"(}]],"properties":{},"pageId":")" + page + R"("})");
    }
};

TEST_F(MarkupCommands, AnswerAsTheInterfaceExpects) {
    EXPECT_EQ(ok("markup_add", {{"markup", markup("a", "d:0", 100, 100, "count")}}), Json(nullptr));
    // Compares the raw answer text, which also fixes the order of the fields and the 100.0 form of
    // the numbers.
    EXPECT_EQ(call("get_all_markups", {{"pageId", "d:0"}}).text,
              R"([{"id":"a","type":"count","paths":[[{"x":100.0,"y":100.0}]],"properties":{},"pageId":"d:0"}])");
    // The count's box reaches 120: a square of half-side 5 around 125 touches it.
    EXPECT_EQ(ok("get_markup_candidates", {{"pageId", "d:0"}, {"x", 125}, {"y", 100}, {"radius", 5}}),
              Json::parse(R"(["a"])"));
    // A negative radius works like its absolute value: 125 - 5 is 120, the edge of the box.
    EXPECT_EQ(ok("get_markup_candidates", {{"pageId", "d:0"}, {"x", 125}, {"y", 100}, {"radius", -5}}),
              Json::parse(R"(["a"])"));
    // One unit further the square starts at 121 and misses the box.
    EXPECT_EQ(ok("get_markup_candidates", {{"pageId", "d:0"}, {"x", 126}, {"y", 100}, {"radius", -5}}), Json::array());
    // The corners are given the wrong way round. Put in order they span 119 to 130, which overlaps
    // the count's box up to 120.
    EXPECT_EQ(ok("get_visible_markups", {{"pageId", "d:0"}, {"minX", 130}, {"minY", 130}, {"maxX", 119}, {"maxY", 119}})
                  .size(),
              1u);
    // The stored record now calls itself "b" on page "x", but its entry stays "a" on d:0.
    EXPECT_EQ(ok("markup_update", {{"pageId", "d:0"}, {"markupId", "a"}, {"markup", markup("b", "x", 5, 5)}}),
              Json(true));
    // The answer lists the records' own ids, so it says "b". A radius of 0 is a single point and
    // still finds a markup lying exactly there.
    EXPECT_EQ(ok("get_markup_candidates", {{"pageId", "d:0"}, {"x", 5}, {"y", 5}, {"radius", 0}}),
              Json::parse(R"(["b"])"));
    // "b" is not an id that an entry was added under, so the update is refused with false.
    EXPECT_EQ(ok("markup_update", {{"pageId", "d:0"}, {"markupId", "b"}, {"markup", markup("b", "x", 5, 5)}}),
              Json(false));
    EXPECT_EQ(ok("markup_delete", {{"pageId", "d:0"}, {"markupId", "a"}}), Json(true));
    EXPECT_EQ(ok("get_all_markups", {{"pageId", "d:0"}}), Json::array());
    // A page that was never used answers an empty list, not an error.
    EXPECT_EQ(ok("get_all_markups", {{"pageId", "never"}}), Json::array());
    // Put on a different page, so the clear that follows is seen to reach beyond d:0.
    EXPECT_EQ(ok("markup_add", {{"markup", markup("c", "d:3", 1, 1)}}), Json(nullptr));
    EXPECT_EQ(ok("markup_clear"), Json(nullptr));
    EXPECT_EQ(ok("get_all_markups", {{"pageId", "d:3"}}), Json::array());
}

TEST_F(MarkupCommands, BulkLoadReplacesTheStoreAndReportsWhatItReceived) {
    ok("markup_add", {{"markup", markup("gone", "d:9", 1, 1)}});
    Json pages = Json::object();
    // The key in the map decides the page; the pageId inside each record is kept as data and may
    // differ from it. The id "a" is there twice on purpose.
    pages["d:0"] = Json::array({markup("a", "ignored", 1, 1), markup("a", "ignored", 2, 2), markup("b", "x", 3, 3)});
    pages["d:1"] = Json::array();
    ::testing::internal::CaptureStdout();
    // The load prints a line to standard output, which is captured only around this call.
    Json n = ok("markup_bulk_load", {{"markups", pages}});
    const std::string out = ::testing::internal::GetCapturedStdout();
    // Counts the records received, so the repeated id counts twice and the empty page adds
    // nothing.
    EXPECT_EQ(n, Json(3));
    EXPECT_NE(out.find("[MarkupStore] Bulk loaded 3 markups\n"), std::string::npos) << out;
    // d:9 is not in the map and is emptied all the same: the load replaces the whole store, not
    // only the pages it names.
    EXPECT_EQ(ok("get_all_markups", {{"pageId", "d:9"}}), Json::array());
    EXPECT_EQ(ok("get_all_markups", {{"pageId", "d:0"}}).size(), 3u);
    EXPECT_EQ(ok("get_all_markups", {{"pageId", "d:0"}})[0]["pageId"], "ignored");
    // The square from 0.5 to 2.5 holds (1, 1) and (2, 2), both named "a", but not "b" at (3, 3).
    EXPECT_EQ(ok("get_markup_candidates", {{"pageId", "d:0"}, {"x", 1.5}, {"y", 1.5}, {"radius", 1}}),
              Json::parse(R"(["a","a"])"));

    // Loading an empty map is valid and leaves the store empty.
    EXPECT_EQ(ok("markup_bulk_load", {{"markups", Json::object()}}), Json(0));
    EXPECT_EQ(ok("get_all_markups", {{"pageId", "d:0"}}), Json::array());
}

TEST_F(MarkupCommands, BulkAppendAddsAfterEachPageAndClearsNothing) {
    Json first = Json::object();
    first["d:0"] = Json::array({markup("a", "d:0", 1, 1), markup("b", "d:0", 2, 2)});
    // An empty page in the first load, to be filled by the append.
    first["d:1"] = Json::array();
    EXPECT_EQ(ok("markup_bulk_load", {{"markups", first}}), Json(2));
    Json rest = Json::object();
    // Repeats the id "a". An append adds it behind the first one, where markup_add would have
    // replaced it.
    rest["d:0"] = Json::array({markup("a", "d:0", 50, 50), markup("c", "d:0", 3, 3)});
    rest["d:1"] = Json::array({markup("e", "d:1", 7, 7)});
    // This page was not in the first load and is created by the append.
    rest["d:2"] = Json::array({markup("f", "d:2", 8, 8)});
    // The answer counts only what this call received, 2 + 1 + 1, not the store's new total.
    EXPECT_EQ(ok("markup_bulk_append", {{"markups", rest}}), Json(4));
    std::vector<std::string> order;
    for (const auto& m : ok("get_all_markups", {{"pageId", "d:0"}})) order.push_back(m["id"]);
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "a", "c"}));
    // The appended records must be in the index as well as in the list, on filled, empty and new
    // pages alike.
    EXPECT_EQ(ok("get_markup_candidates", {{"pageId", "d:0"}, {"x", 50}, {"y", 50}, {"radius", 1}}),
              Json::parse(R"(["a"])"));
    EXPECT_EQ(ok("get_markup_candidates", {{"pageId", "d:0"}, {"x", 3}, {"y", 3}, {"radius", 0}}),
              Json::parse(R"(["c"])"));
    EXPECT_EQ(ok("get_markup_candidates", {{"pageId", "d:1"}, {"x", 7}, {"y", 7}, {"radius", 0}}),
              Json::parse(R"(["e"])"));
    EXPECT_EQ(ok("get_all_markups", {{"pageId", "d:2"}}).size(), 1u);
    // Deletes only one of the two records named "a", which leaves three of the four.
    EXPECT_EQ(ok("markup_delete", {{"pageId", "d:0"}, {"markupId", "a"}}), Json(true));
    EXPECT_EQ(ok("get_all_markups", {{"pageId", "d:0"}}).size(), 3u);
}

TEST_F(MarkupCommands, MalformedRecordsFailBeforeTheStoreChanges) {
    ok("markup_add", {{"markup", markup("keep", "d:0", 1, 1)}});
    Json bad_pages = Json::object();
    // The first record is complete and the second has only an id, so the fault appears after a
    // good record has been read.
    bad_pages["d:0"] = Json::array({markup("a", "p", 1, 1), Json::parse(R"({"id":"b"})")});
    EXPECT_EQ(error("markup_bulk_load", {{"markups", bad_pages}}),
              "invalid args `markups` for command `markup_bulk_load`: missing field `type`");
    // A page has to be a list; the empty object is refused by its type although it holds nothing.
    EXPECT_EQ(error("markup_bulk_load", {{"markups", Json::parse(R"({"d:0":{}})")}}),
              "invalid args `markups` for command `markup_bulk_load`: invalid type: map, expected a sequence");
    EXPECT_EQ(
        error("markup_add",
              {{"markup",
                Json::parse(R"({"id":"a","type":"t","paths":[[{"x":"1","y":2}]],"properties":{},"pageId":"d:0"})")}}),
        "invalid args `markup` for command `markup_add`: invalid type: string \"1\", expected f64");
    // A cleared page would give 0 here, and a stored markup_add would give 2.
    EXPECT_EQ(ok("get_all_markups", {{"pageId", "d:0"}}).size(), 1u);
}

TEST_F(MarkupCommands, PoisonedStoreLockAnswersStateLockOnEveryCommand) {
    ok("markup_add", {{"markup", markup("a", "d:0", 1, 1)}});
    // The exception leaves the block while the write guard is held, and unwinding through the
    // guard is what poisons the lock. The exception itself is of no further interest.
    try {
        auto guard = state_->markup_store.write();
        throw std::runtime_error("failed while holding the store");
    } catch (const std::runtime_error&) {
    }
    ASSERT_TRUE(state_->markup_store.poisoned());
    // Reading and writing commands are both listed. Their arguments are all valid, so the lock is
    // the only thing that can fail.
    const std::pair<const char*, Json> calls[] = {
        {"markup_add", {{"markup", markup("b", "d:0", 1, 1)}}},
        {"markup_update", {{"pageId", "d:0"}, {"markupId", "a"}, {"markup", markup("a", "d:0", 1, 1)}}},
        {"markup_delete", {{"pageId", "d:0"}, {"markupId", "a"}}},
        {"markup_clear", Json::object()},
        {"markup_bulk_load", {{"markups", Json::object()}}},
        {"markup_bulk_append", {{"markups", Json::object()}}},
        {"get_all_markups", {{"pageId", "d:0"}}},
        {"get_visible_markups", {{"pageId", "d:0"}, {"minX", 0}, {"minY", 0}, {"maxX", 9}, {"maxY", 9}}},
        {"get_markup_candidates", {{"pageId", "d:0"}, {"x", 0}, {"y", 0}, {"radius", 9}}},
    };
    for (const auto& [name, args] : calls) {
        SCOPED_TRACE(name);
        EXPECT_EQ(error(name, args), "Failed to acquire state lock");
    }
}

// The interface's calls arrive as JSON text; a coordinate beyond the 64-bit
// range never parses, so nothing non-finite reaches the store.
TEST(MarkupHarness, NonFiniteCoordinatesNeverReachTheStore) {
    testing::TempDir dir;
    const auto input = dir / "lines.jsonl";
    {
        // The stream lives in its own block so that it is flushed and closed before the child
        // process opens the file.
        std::ofstream f(input);
        // 1e400 is beyond the largest double, about 1.8e308. The second line is valid, to show
        // that the bad one does not stop the run.
        f << R"({"cmd":"markup_add","args":{"markup":{"id":"a","type":"draw","paths":[[{"x":1e400,"y":0}]],"properties":{},"pageId":"p"}}})"
          << "\n"
          << R"({"cmd":"markup_add","args":{"markup":{"id":"b","type":"draw","paths":[[{"x":1,"y":0}]],"properties":{},"pageId":"p"}}})"
          << "\n"
          << R"({"cmd":"get_all_markups","args":{"pageId":"p"}})"
          << "\n";
    }
    const std::string command = std::string(BREV_INVOKE_PATH) + " < " + input.string();
    FILE* p = ::popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    // Reads to the end of the output before pclose, so the child can write everything and is not
    // cut off while still answering.
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    // A refused line does not count as a failure of the process, which still ends with status 0.
    ASSERT_EQ(::pclose(p), 0);
    std::vector<std::string> lines;
    // Splits at newlines. If the last line has none, find gives npos, substr stops at the end of
    // the text, and setting at to the size ends the loop.
    for (std::size_t at = 0; at < out.size();) {
        auto end = out.find('\n', at);
        lines.push_back(out.substr(at, end - at));
        at = end == std::string::npos ? out.size() : end + 1;
    }
    // One answer per request, in order, with the refused line included.
    ASSERT_EQ(lines.size(), 3u) << out;
    // rfind with position 0 tests for a prefix; the parser's own message after it is left open.
    EXPECT_EQ(lines[0].rfind(R"({"error":"bad request line: )", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], R"({"ok":null})");
    // Only "b" is stored, so nothing of the refused record got through.
    EXPECT_EQ(lines[2],
              R"({"ok":[{"id":"b","type":"draw","paths":[[{"x":1.0,"y":0.0}]],"properties":{},"pageId":"p"}]})");
}

}  // namespace
}  // namespace brev
