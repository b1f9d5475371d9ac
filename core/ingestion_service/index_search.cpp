/*
 * Searches the stored text of one document for a query, ignoring case, and answers snippets for a
 * single page. search_stored_index loads and parses the index file, then search_pages looks for
 * the lower-cased query in a lower-cased copy of the whole text. Each hit is mapped back to byte
 * positions in the stored text, and PageLocator decides from its first byte which page it belongs
 * to.
 */
#include "ingestion_service/index_search.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <optional>

#include "common/files.hpp"
#include "common/text_case.hpp"

namespace brev::ingestion {
namespace {

// Counted in bytes on either side of the match, before widening to whole characters.
constexpr std::size_t kSnippetReach = 30;

// In UTF-8 every byte after a character's first has the bit form 10xxxxxx.
bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Both cuts move outwards until they fall on character boundaries, so a snippet never holds half a
// character and may be a few bytes longer than the reach. A match at [100, 105) in a long ASCII
// text gives bytes 70 to 135.
std::string snippet_around(std::string_view text, std::size_t p, std::size_t q) {
    std::size_t begin = p > kSnippetReach ? p - kSnippetReach : 0;
    std::size_t end = std::min(q + kSnippetReach, text.size());
    while (begin > 0 && is_continuation(text[begin])) --begin;
    while (end < text.size() && is_continuation(text[end])) ++end;
    std::string out(text.substr(begin, end - begin));
    std::replace(out.begin(), out.end(), '\n', ' ');
    return out;
}

// Finds the first page holding a byte position, in list order. Pages stored
// in ascending, disjoint ranges (every index this program writes) are
// searched by bisection.
class PageLocator {
public:
    explicit PageLocator(const std::vector<PageText>& pages) : pages_(pages) {
        ordered_ = true;
        for (std::size_t i = 0; i < pages.size(); ++i) {
            // Ranges that merely touch still count as ordered; an inverted or overlapping one
            // switches every lookup to the linear scan, where the first page in the list wins.
            if (pages[i].start_offset > pages[i].end_offset ||
                (i > 0 && pages[i].start_offset < pages[i - 1].end_offset)) {
                ordered_ = false;
                break;
            }
        }
    }
    const PageText* page_of(std::uint64_t p) const {
        if (ordered_) {
            // Finds the first page whose end lies beyond p. With ranges [0, 3) and [3, 5),
            // position 3 passes over the first page and lands on the second.
            auto it = std::upper_bound(pages_.begin(), pages_.end(), p,
                                       [](std::uint64_t v, const PageText& pg) { return v < pg.end_offset; });
            // The page found may begin after p when p falls into a gap between pages.
            if (it != pages_.end() && it->start_offset <= p) return &*it;
            return nullptr;
        }
        for (const PageText& pg : pages_)
            if (pg.start_offset <= p && p < pg.end_offset) return &pg;
        return nullptr;
    }

private:
    const std::vector<PageText>& pages_;
    bool ordered_;
};

}  // namespace

std::vector<IndexMatch> search_pages(const IngestionResult& index, std::uint32_t page_idx, std::string_view query) {
    std::vector<IndexMatch> matches;
    // Lower-casing can change a character's byte length, so positions in this copy must go through
    // `lowered` before they are used on index.text.
    const LoweredText lowered(index.text);
    const std::string needle = lower_case(query);
    const std::string& hay = lowered.text();
    const PageLocator locator(index.pages);

    // Keeps an occurrence whose stored range is [p, q) when it starts on the page.
    auto consider = [&](std::size_t p, std::size_t q) {
        const PageText* page = locator.page_of(p);
        // A position outside all pages, such as the very end of the text, counts as page 0 with
        // its offset taken from the start of the text.
        const std::uint32_t page_index = page ? page->page_index : 0;
        const std::uint64_t page_start = page ? page->start_offset : 0;
        if (page_index != page_idx) return;
        matches.push_back({snippet_around(index.text, p, q), page_idx, p - page_start});
    };

    if (needle.empty()) {
        // Every character boundary of the lower-cased text, its end included.
        for (std::size_t pos = 0; pos <= hay.size() && matches.size() < kMaxIndexMatches; ++pos) {
            if (pos < hay.size() && is_continuation(hay[pos])) continue;
            const std::size_t p = lowered.source_position(pos);
            consider(p, p);
        }
        return matches;
    }
    std::size_t pos = 0;
    while (matches.size() < kMaxIndexMatches) {
        const std::size_t found = hay.find(needle, pos);
        if (found == std::string::npos) break;
        const std::size_t p = lowered.source_char(found).begin;
        // Taken from the last matched byte, so that the range covers the whole source character it
        // came from.
        const std::size_t q = lowered.source_char(found + needle.size() - 1).end;
        consider(p, q);
        // Occurrences do not overlap: "aa" is found twice in "aaaa", at 0 and 2. Hits on other
        // pages are passed over without using up the limit.
        pos = found + needle.size();
    }
    return matches;
}

Json to_json(const IndexSearchResult& result) {
    Json matches = Json::array();
    for (const IndexMatch& m : result.matches)
        matches.push_back(Json{{"snippet", m.snippet}, {"page_index", m.page_index}, {"char_offset", m.char_offset}});
    return Json{{"doc_id", result.doc_id}, {"matches", std::move(matches)}};
}

Expected<IndexSearchResult, std::string> search_stored_index(const std::filesystem::path& app_data,
                                                             const std::string& doc_id, std::uint32_t page_idx,
                                                             std::string_view query) {
    const auto file = index_file_path(app_data, doc_id);
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return IndexSearchResult{doc_id, {}};
    BREV_TRY(bytes, read_file(file));
    if (!is_valid_utf8(*bytes)) return fail(std::string("stream did not contain valid UTF-8"));
    BREV_TRY(index, parse_index_text(*bytes));
    return IndexSearchResult{doc_id, search_pages(*index, page_idx, query)};
}

}  // namespace brev::ingestion
