// search_index over hand-written index files, through the command dispatch.
#include <gtest/gtest.h>

#include <fstream>

#include "ingestion_service/text_index.hpp"
#include "support/command_fixture.hpp"

namespace brev::testing {
namespace {

using ingestion::IngestionResult;

// Writes index files straight into the indices folder and queries them through the dispatched
// command, so no document is extracted here. store() serialises through index_json_text, which
// keeps the file format in step with the ingestion code, while store_text() takes raw text and can
// therefore write files that do not parse. hits() reduces an answer to the pairs the tests
// compare.
class IndexSearch : public CommandFixture {
protected:
    // Stores an index whose pages hold these texts, each followed by "\n".
    void store(const std::string& id, const std::vector<std::string>& pages) {
        IngestionResult r;
        r.doc_id = id;
        for (std::size_t i = 0; i < pages.size(); ++i) {
            // Taken before the append, so that a page's range covers its text and its line feed:
            // "ab" and "cé" get 0 to 3 and 3 to 7, counted in bytes.
            const std::uint64_t start = r.text.size();
            r.text += pages[i] + "\n";
            r.pages.push_back({static_cast<std::uint32_t>(i), pages[i], start, r.text.size()});
        }
        r.page_count = static_cast<std::uint32_t>(pages.size());
        r.metadata = Json::object();
        store_text(id, ingestion::index_json_text(r));
    }
    void store_text(const std::string& id, const std::string& text) {
        std::filesystem::create_directories(app_data() / "indices");
        std::ofstream(app_data() / "indices" / (id + ".json"), std::ios::binary) << text;
    }
    Json search(const std::string& id, std::uint32_t page, const std::string& query) {
        return ok("search_index", {{"docId", id}, {"pageIdx", page}, {"query", query}});
    }
    // (snippet, char_offset) of each match.
    std::vector<std::pair<std::string, std::uint64_t>> hits(const std::string& id, std::uint32_t page,
                                                            const std::string& query) {
        std::vector<std::pair<std::string, std::uint64_t>> out;
        // Kept in a variable because at() returns a reference into it; calling search() inside the
        // loop header would leave that reference dangling.
        const Json answer = search(id, page, query);
        for (const Json& m : answer.at("matches")) {
            EXPECT_EQ(m.at("page_index"), page);
            out.emplace_back(m.at("snippet").get<std::string>(), m.at("char_offset").get<std::uint64_t>());
        }
        return out;
    }
    using Hits = std::vector<std::pair<std::string, std::uint64_t>>;
};

TEST_F(IndexSearch, NeverIngestedIdAnswersNoMatches) {
    const CommandAnswer a = call("search_index", {{"docId", "never"}, {"pageIdx", 0}, {"query", "wall"}});
    ASSERT_TRUE(a.ok) << a.text;
    EXPECT_EQ(a.text, R"({"doc_id":"never","matches":[]})");
}

TEST_F(IndexSearch, MatchesIgnoreCaseWithoutOverlapAndKeepTheStoredCase) {
    store("d", {"wall Wall WALL", "aaa"});
    const std::string all = "wall Wall WALL aaa ";
    // The stored text is 19 bytes long, so every snippet is all of it, running on into the next
    // page.
    EXPECT_EQ(hits("d", 0, "WALL"), (Hits{{all, 0}, {all, 5}, {all, 10}}));
    // "aaa" holds "aa" at 0 and at 1; the search goes on after the end of a hit, so the second is
    // not reported.
    EXPECT_EQ(hits("d", 1, "aa"), (Hits{{all, 0}}));
}

TEST_F(IndexSearch, SnippetsReachThirtyBytesWidenedToWholeCharactersWithLineFeedsAsSpaces) {
    // 30 bytes before the hit falls on the second byte of "é", 30 bytes
    // after it on the second byte of "日".
    const std::string before =
        "ab"
        "é" +
        std::string(28, 'x') + "\n";
    const std::string after = std::string(29, 'y') + "日本";
    store("d", {before + "needle" + after});
    const auto found = hits("d", 0, "needle");
    ASSERT_EQ(found.size(), 1u);
    // The hit starts at byte 33, so 30 back is byte 3, inside "é" at bytes 2 and 3. Widening takes
    // in that whole character and leaves "ab" out; at the other end it takes "日" and leaves "本"
    // out.
    EXPECT_EQ(found[0].first, "é" + std::string(28, 'x') + " needle" + std::string(29, 'y') + "日");
    EXPECT_EQ(found[0].second, before.size());

    store("e", {"0123456789needle"});
    EXPECT_EQ(hits("e", 0, "needle"), (Hits{{"0123456789needle ", 10}}));
}

TEST_F(IndexSearch, OffsetsCountStoredBytesEvenWhereLowerCaseChangesLength) {
    // Offsets count from the start of the requested page, so the 11 bytes of the first page do not
    // appear in any expected value.
    store("d", {"first page", "ää wall", "İİ wall \u212AELVIN"});
    EXPECT_EQ(hits("d", 1, "wall")[0].second, 5u);  // two two-byte characters and a space
    // Capital I with dot above lower-cases to three bytes; the Kelvin sign K
    // (three bytes) to one: neither shifts positions in the stored text.
    const auto found = hits("d", 2, "wall");
    ASSERT_EQ(found.size(), 1u);
    // Each "İ" is two bytes in the stored text, and a space follows: 2 + 2 + 1 = 5. Counted in the
    // lower-cased text it would be 3 + 3 + 1 = 7.
    EXPECT_EQ(found[0].second, 5u);
    const auto kelvin = hits("d", 2, "kelvin");
    ASSERT_EQ(kelvin.size(), 1u);
    EXPECT_EQ(kelvin[0].second, 10u);
    EXPECT_NE(kelvin[0].first.find("\u212AELVIN"), std::string::npos);
    // The query is the lower-cased form of both capitals, six bytes that have to match four stored
    // ones.
    const auto dotted = hits("d", 2, "i\u0307i\u0307");
    ASSERT_EQ(dotted.size(), 1u);
    EXPECT_EQ(dotted[0].second, 0u);
}

TEST_F(IndexSearch, KeepsOnlyTheRequestedPageAndAnOccurrenceBelongsWhereItStarts) {
    store("d", {"door", "no", "front door", "xxab"});
    // The pages start at bytes 0, 5 and 8, and the second "door" at 14, which is 6 into its page.
    // The "door" of page 0 is left out of the answer.
    EXPECT_EQ(hits("d", 2, "door"), (Hits{{"door no front door xxab ", 6}}));
    EXPECT_TRUE(hits("d", 1, "door").empty());
    // This hit starts on the last letter of page 1 and ends in page 2; the start alone decides, so
    // page 2 does not report it.
    EXPECT_EQ(hits("d", 1, "o\nfr"), (Hits{{"door no front door xxab ", 1}}));
    EXPECT_TRUE(hits("d", 2, "o\nfr").empty());
}

TEST_F(IndexSearch, AtMostFiftyMatches) {
    std::string page;
    for (int i = 0; i < 60; ++i) page += "hit ";
    // The two hits on page 0 must not use up the limit: counted over the whole text, it would
    // leave 48 for page 1.
    store("d", {"hit hit", page});
    const auto found = hits("d", 1, "HIT");
    ASSERT_EQ(found.size(), 50u);
    EXPECT_EQ(found.front().second, 0u);
    EXPECT_EQ(found.back().second, 49u * 4u);
}

TEST_F(IndexSearch, EmptyQueryGivesTheFirstCharacterPositionsOfThePage) {
    store("d", {"ab", "cé"});
    const auto found = hits("d", 1, "");
    std::vector<std::uint64_t> offsets;
    for (const auto& h : found) offsets.push_back(h.second);
    // The page is "cé" and its line feed, with characters at 0, 1 and 3. Byte 2 lies inside "é"
    // and is no position; the line feed counts as one.
    EXPECT_EQ(offsets, (std::vector<std::uint64_t>{0, 1, 3}));
}

TEST_F(IndexSearch, PositionsOutsideEveryPageCountAsPageZero) {
    IngestionResult r;
    r.doc_id = "d";
    r.text = "lost word\nkept word\n";
    // The only page covers bytes 10 to 20, so the first ten bytes belong to none. The "word" at 5
    // is reported for page 0 with its offset in the text, the one at 15 for page 1 as 15 - 10 = 5.
    r.pages = {{1, "kept word", 10, 20}};
    r.page_count = 2;
    r.metadata = nullptr;
    store_text("d", ingestion::index_json_text(r));
    EXPECT_EQ(hits("d", 0, "word"), (Hits{{"lost word kept word ", 5}}));
    EXPECT_EQ(hits("d", 1, "word"), (Hits{{"lost word kept word ", 5}}));
}

TEST_F(IndexSearch, RefusesBadIdsAndBrokenFiles) {
    EXPECT_NE(error("search_index", {{"docId", "../x"}, {"pageIdx", 0}, {"query", "a"}}).find("Invalid document id"),
              std::string::npos);
    store_text("broken", R"({"doc_id":"broken","text":"","pages":[],"metadata":{}})");
    EXPECT_EQ(error("search_index", {{"docId", "broken"}, {"pageIdx", 0}, {"query", "a"}}),
              "missing field `page_count`");
    // The byte e9 followed by a quote is not valid UTF-8. The error is about the encoding,
    // although the object also lacks fields.
    store_text("latin1", "{\"doc_id\":\"\xe9\"}");
    EXPECT_EQ(error("search_index", {{"docId", "latin1"}, {"pageIdx", 0}, {"query", "a"}}),
              "stream did not contain valid UTF-8");
}

}  // namespace
}  // namespace brev::testing
