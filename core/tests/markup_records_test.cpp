// Reading the markup records from JSON and writing the store form back.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "markup_state/markup_readers.hpp"

namespace brev {
namespace {

using markup::MarkupData;
namespace ex = markup::export_form;

// Gives the error text, or a marker that no reader produces here, so a text that is wrongly
// accepted shows up as a plain mismatch in the caller's comparison.
template <class T>
std::string read_error(const char* text) {
    auto r = ArgReader<T>::read(Json::parse(text));
    if (r) return "(accepted)";
    return r.error();
}

struct ReadCase {
    const char* json;
    const char* error;  // nullptr: accepted
};

// The object form goes by name, so key order and extra keys do not matter. The array form goes by
// position and must have exactly two elements. Integers are accepted as coordinates, but text,
// null and booleans are not converted.
TEST(MarkupReaders, PointTakesObjectOrExactArrayAndNumbersOnly) {
    const ReadCase cases[] = {
        {R"({"x":1,"y":2})", nullptr},
        {R"({"y":2.5,"x":-1e3,"z":"ignored"})", nullptr},
        {R"([1,2])", nullptr},
        {R"([1])", "invalid length 1, expected struct Point with 2 elements"},
        {R"([1,2,3])", "invalid length 3, expected struct Point with 2 elements"},
        {R"({"x":1})", "missing field `y`"},
        {R"({})", "missing field `x`"},
        {R"({"x":"1","y":2})", "invalid type: string \"1\", expected f64"},
        {R"({"x":null,"y":2})", "invalid type: null, expected f64"},
        {R"({"x":true,"y":2})", "invalid type: boolean `true`, expected f64"},
        {R"("1,2")", "invalid type: string \"1,2\", expected struct Point"},
        {R"(null)", "invalid type: null, expected struct Point"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto r = ArgReader<markup::Point>::read(Json::parse(c.json));
        if (c.error == nullptr) {
            // The streamed error is evaluated only when the check fails, so error() is not called
            // on an accepted point.
            EXPECT_TRUE(r.ok()) << r.error();
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error(), c.error);
        }
    }
    // One integer and one fraction, both read as doubles in the order x, y.
    auto p = ArgReader<markup::Point>::read(Json::parse("[3, 4.5]"));
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(p->x, 3.0);
    EXPECT_EQ(p->y, 4.5);
}

TEST(MarkupReaders, StoreFormNeedsEveryFieldAndNamesTheFirstMissingInDeclarationOrder) {
    // id, type and paths are all absent here, and only the first of them is named.
    EXPECT_EQ(read_error<MarkupData>(R"({"pageId":"d:0","properties":{}})"), "missing field `id`");
    EXPECT_EQ(read_error<MarkupData>(R"({"id":"a","type":"area","paths":[],"pageId":"d:0"})"),
              "missing field `properties`");
    EXPECT_EQ(read_error<MarkupData>(R"({"id":"a","type":"area","paths":[],"properties":{}})"),
              "missing field `pageId`");
    EXPECT_EQ(read_error<MarkupData>(R"({"id":1,"type":"area","paths":[],"properties":{},"pageId":"p"})"),
              "invalid type: integer `1`, expected a string");
    EXPECT_EQ(read_error<MarkupData>(R"({"id":"a","type":"area","paths":{},"properties":{},"pageId":"p"})"),
              "invalid type: map, expected a sequence");
    // A fault deep inside a path comes up with the point reader's own text, without saying which
    // path or point it was in.
    EXPECT_EQ(read_error<MarkupData>(R"({"id":"a","type":"t","paths":[[{"x":1}]],"properties":{},"pageId":"p"})"),
              "missing field `y`");
    // The array form lists the fields as id, type, paths, properties, pageId. The length has to
    // match exactly, so both 4 and 6 elements are refused.
    EXPECT_EQ(read_error<MarkupData>(R"(["a","t",[],{}])"),
              "invalid length 4, expected struct MarkupData with 5 elements");
    EXPECT_EQ(read_error<MarkupData>(R"(["a","t",[],{},"p","extra"])"),
              "invalid length 6, expected struct MarkupData with 5 elements");
    EXPECT_EQ(read_error<MarkupData>("7"), "invalid type: integer `7`, expected struct MarkupData");

    // Both point forms may be mixed within one path. A null for properties counts as present and
    // is kept as null, unlike a missing key.
    auto m = ArgReader<MarkupData>::read(Json::parse(R"(["a","draw",[[[1,2],{"x":3,"y":4}]],null,"d:1"])"));
    ASSERT_TRUE(m.ok()) << m.error();
    EXPECT_EQ(m->page_id, "d:1");
    ASSERT_EQ(m->paths.size(), 1u);
    EXPECT_EQ(m->paths[0][1].y, 4.0);
    EXPECT_TRUE(m->properties.is_null());
}

TEST(MarkupReaders, UndeclaredKeysAreSkippedWhateverTheyHold) {
    auto m = ArgReader<MarkupData>::read(Json::parse(
        R"({"junk":{"x":"no"},"id":"a","type":"t","paths":[],"properties":{},"pageId":"p","more":[null]})"));
    EXPECT_TRUE(m.ok()) << m.error();
}

TEST(MarkupReaders, ExportFormHasFourFieldsIgnoresPageIdAndReadsThirtyTwoBitPoints) {
    // The numeric pageId would be a type error if this form read it. 1e39 is beyond the largest
    // 32-bit float, about 3.4e38, and becomes infinity without an error, while 0.1 becomes the
    // nearest float.
    auto m = ArgReader<ex::MarkupData>::read(
        Json::parse(R"({"id":"a","type":"t","paths":[[{"x":1e39,"y":0.1}]],"properties":{},"pageId":7})"));
    ASSERT_TRUE(m.ok()) << m.error();
    EXPECT_TRUE(std::isinf(m->paths[0][0].x));
    EXPECT_EQ(m->paths[0][0].y, 0.1f);
    // The array that is complete for the store form is one element too long here, so the two forms
    // are not interchangeable as arrays.
    EXPECT_EQ(read_error<ex::MarkupData>(R"(["a","t",[],{},"p"])"),
              "invalid length 5, expected struct MarkupData with 4 elements");
    EXPECT_TRUE(ArgReader<ex::MarkupData>::read(Json::parse(R"(["a","t",[],{}])")).ok());
}

TEST(MarkupReaders, LegendRecords) {
    // Quantity is text that already carries its unit, as in "12 m", so a bare number is refused.
    EXPECT_EQ(read_error<ex::LegendItem>(R"({"name":"Walls","color":"#ff0000","quantity":12})"),
              "invalid type: integer `12`, expected a string");
    EXPECT_EQ(read_error<ex::LegendItem>(R"(["Walls","#ff0000"])"),
              "invalid length 2, expected struct LegendItem with 3 elements");
    EXPECT_EQ(read_error<ex::Size>(R"({"width":1})"), "missing field `height`");
    EXPECT_EQ(read_error<ex::LegendData>(R"([[],[0,0]])"),
              "invalid length 2, expected struct LegendData with 3 elements");
    // Each nested record chooses its form on its own: the item and the position are arrays, while
    // the size is an object.
    auto legend = ArgReader<ex::LegendData>::read(
        Json::parse(R"({"items":[["Walls","#00ff00","12 m"]],"position":[1,2],"size":{"width":3,"height":4}})"));
    ASSERT_TRUE(legend.ok()) << legend.error();
    EXPECT_EQ(legend->items[0].quantity, "12 m");
    EXPECT_EQ(legend->size.height, 4.0f);
}

TEST(MarkupReaders, PropertiesNestingIsBounded) {
    // Builds properties of exactly depth arrays, one inside the other.
    auto nested = [](std::size_t depth) {
        std::string s;
        for (std::size_t i = 0; i < depth; ++i) s += "[";
        for (std::size_t i = 0; i < depth; ++i) s += "]";
        return R"({"id":"a","type":"t","paths":[],"pageId":"p","properties":)" + s + "}";
    };
    // The limit itself is still accepted and one level more is refused. The literal 512 in the
    // expected message also ties the constant to that value.
    EXPECT_TRUE(ArgReader<MarkupData>::read(Json::parse(nested(markup::kMaxPropertiesDepth))).ok());
    auto deep = ArgReader<MarkupData>::read(Json::parse(nested(markup::kMaxPropertiesDepth + 1)));
    ASSERT_FALSE(deep.ok());
    EXPECT_EQ(deep.error(), "properties nested deeper than 512 levels");
}

TEST(MarkupWriter, WritesTheStoreFormWithPropertiesExactlyAsReceived) {
    // The keys come in a different order from the one written, b stands before a, and n needs more
    // than 32 bits, so sorting, reordering or narrowing would change the text.
    const char* in =
        R"({"pageId":"d:0","properties":{"b":1,"a":1.0,"list":[2,-0.5,{"z":null,"y":"s"}],"n":12345678901234},)"
        R"("paths":[[{"x":1,"y":2}],[]],"type":"count","id":"m1"})";
    auto m = ArgReader<MarkupData>::read(Json::parse(in));
    ASSERT_TRUE(m.ok()) << m.error();
    // Declared fields come out in declaration order, whatever the input order was, and coordinates
    // are written as floating point, so 1 becomes 1.0. Inside properties the integer 1 and the 1.0
    // stay distinct and the keys keep their order.
    EXPECT_EQ(to_json_text(markup::store_form_json(*m)),
              R"({"id":"m1","type":"count","paths":[[{"x":1.0,"y":2.0}],[]],)"
              R"("properties":{"b":1,"a":1.0,"list":[2,-0.5,{"z":null,"y":"s"}],"n":12345678901234},"pageId":"d:0"})");
}

}  // namespace
}  // namespace brev
