// Reading and writing the stored text index.
#include <gtest/gtest.h>

#include "ingestion_service/text_index.hpp"

namespace brev::ingestion {
namespace {

// The offsets are half-open byte ranges into text, and each page's range also takes in the newline
// that ends the page. In "A\nBC\n\n", page 0 covers bytes 0 to 2 ("A" and its newline), page 1
// covers 2 to 5, and the empty page 2 covers 5 to 6, just its newline. The last end_offset equals
// the text's length.
IngestionResult sample_result() {
    IngestionResult r;
    r.doc_id = "doc-1";
    r.text = "A\nBC\n\n";
    r.pages = {{0, "A", 0, 2}, {1, "BC", 2, 5}, {2, "", 5, 6}};
    r.page_count = 3;
    r.metadata = Json{{"format", "PDF 1.7"}};
    return r;
}

// Comparing the written JSON covers pages and metadata at once, and a mismatch prints both texts.
void expect_same(const IngestionResult& a, const IngestionResult& b) {
    EXPECT_EQ(index_json_text(a), index_json_text(b));
}

TEST(TextIndex, WritesCompactJsonInDeclaredKeyOrder) {
    IngestionResult r = sample_result();
    // The replaced text no longer fits the page offsets, which are still written as they stand.
    // The quote, the newline and the control byte must come out escaped, while the UTF-8 letter
    // passes through unchanged.
    r.text = "line \"one\"\n\x01 ä";
    EXPECT_EQ(index_json_text(r),
              "{\"doc_id\":\"doc-1\",\"text\":\"line \\\"one\\\"\\n\\u0001 ä\",\"pages\":["
              "{\"page_index\":0,\"text\":\"A\",\"start_offset\":0,\"end_offset\":2},"
              "{\"page_index\":1,\"text\":\"BC\",\"start_offset\":2,\"end_offset\":5},"
              "{\"page_index\":2,\"text\":\"\",\"start_offset\":5,\"end_offset\":6}],"
              "\"page_count\":3,\"metadata\":{\"format\":\"PDF 1.7\"}}");
}

TEST(TextIndex, ReadsKeysInAnyOrderIgnoringExtraKeysAndTheArrayForm) {
    const IngestionResult expected = sample_result();
    // The first form is an object that also holds one page in array form, so the two forms may be
    // mixed at different levels. In the array form position alone decides the field, in the same
    // order in which the writer puts its keys.
    const char* forms[] = {
        R"({"metadata":{"format":"PDF 1.7"},"page_count":3,"pages":[
            {"end_offset":2,"start_offset":0,"text":"A","page_index":0},
            {"extra":true,"page_index":1,"text":"BC","start_offset":2,"end_offset":5},
            [2,"",5,6]],"text":"A\nBC\n\n","doc_id":"doc-1","unknown":[1,2]})",
        R"(["doc-1","A\nBC\n\n",[[0,"A",0,2],[1,"BC",2,5],[2,"",5,6]],3,{"format":"PDF 1.7"}])",
    };
    for (const char* text : forms) {
        auto read = parse_index_text(text);
        ASSERT_TRUE(read) << read.error();
        expect_same(*read, expected);
    }
}

TEST(TextIndex, RefusesMalformedRecordsNamingTheProblem) {
    struct Case {
        const char* text;
        const char* error_part;
    };
    // The page count 4294967296 is 2^32, one above the largest 32-bit value, so it must be refused
    // and not wrap to 0. The arrays are one element short: a record takes five and a page four.
    // The last case is cut off before its closing brace.
    const Case cases[] = {
        {R"({"doc_id":"d","text":"","pages":[],"metadata":null})", "missing field `page_count`"},
        {R"({"doc_id":"d","text":"","pages":[{"page_index":0,"text":"","start_offset":0}],"page_count":1,"metadata":null})",
         "missing field `end_offset`"},
        {R"({"doc_id":"d","doc_id":"e","text":"","pages":[],"page_count":0,"metadata":null})",
         "duplicate field `doc_id`"},
        {R"({"doc_id":"d","text":"","pages":[{"page_index":0,"text":"","text":"x","start_offset":0,"end_offset":1}],"page_count":1,"metadata":null})",
         "duplicate field `text`"},
        {R"({"doc_id":"d","text":"","pages":[],"page_count":4294967296,"metadata":null})", "expected u32"},
        {R"({"doc_id":"d","text":"","pages":[],"page_count":-1,"metadata":null})", "expected u32"},
        {R"({"doc_id":5,"text":"","pages":[],"page_count":0,"metadata":null})", "expected a string"},
        {R"(["d","",[],0])", "invalid length 4"},
        {R"(["d","",[[0,"",0]],1,null])", "invalid length 3"},
        {R"({"doc_id":"d")", "parse error"},
    };
    for (const Case& c : cases) {
        auto read = parse_index_text(c.text);
        ASSERT_FALSE(read) << c.text;
        EXPECT_NE(read.error().find(c.error_part), std::string::npos) << read.error();
    }
}

// Metadata is free-form, so even names that are record fields, such as text and pages, may repeat
// in it at any depth shown here.
TEST(TextIndex, MetadataMayRepeatKeysThatRecordsMayNot) {
    auto read = parse_index_text(
        R"({"doc_id":"d","text":"","pages":[],"page_count":0,"metadata":{"text":1,"text":2,"pages":[{"text":1,"text":2}]}})");
    ASSERT_TRUE(read) << read.error();
}

TEST(TextIndex, IdRuleRefusesNamesThatLeaveTheFolder) {
    // Two dots in a row are refused even without a separator, as in "x..y", while a single dot as
    // in "a.b" is accepted.
    for (const char* bad : {"", "../x", "a/b", "a\\b", "c:d", "x..y"}) EXPECT_FALSE(check_index_id(bad)) << bad;
    // The explicit length 3 keeps the NUL inside the view; built from a plain C string it would
    // end after "a" and pass.
    EXPECT_FALSE(check_index_id(std::string_view("a\0b", 3)));
    for (const char* good : {"doc-1", "3f2c7a1e-0b6d-4c7e-9a51-2f7d9c3e8b10", "a.b"}) EXPECT_TRUE(check_index_id(good));
}

}  // namespace
}  // namespace brev::ingestion
