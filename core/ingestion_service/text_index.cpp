/*
 * Converts an IngestionResult to JSON text and back, and stores that text under the application's
 * data folder. Reading runs in stages: a depth check on the raw text, parsing with
 * DuplicateKeyWatch listening, then read_result, which checks types and ranges field by field. A
 * record or a page may be an object with named fields or an array with the values in declared
 * order. Failures come back as texts that name the field or page concerned.
 */
#include "ingestion_service/text_index.hpp"

#include <sys/stat.h>

#include <array>
#include <limits>
#include <optional>
#include <set>
#include <system_error>

#include "common/files.hpp"

namespace brev::ingestion {
namespace fs = std::filesystem;
namespace {

// The order is part of the format: the array form is read by position, read_result picks fields by
// these indices, and DuplicateKeyWatch relies on "pages" being at index 2.
constexpr std::array<const char*, 5> kResultKeys = {"doc_id", "text", "pages", "page_count", "metadata"};
// read_page picks its fields by these positions, so the order must match there too.
constexpr std::array<const char*, 4> kPageKeys = {"page_index", "text", "start_offset", "end_offset"};

template <std::size_t N>
bool declared(const std::array<const char*, N>& keys, const std::string& key) {
    for (const char* k : keys)
        if (key == k) return true;
    return false;
}

// Finds repeated declared keys while the text is parsed (the parsed value
// keeps only the last of them). Tracks where each object sits: the record
// itself, the pages array, one page, or anything else (metadata).
class DuplicateKeyWatch {
public:
    // The parser calls this for each event. It returns true throughout, so nothing is dropped from
    // the parsed value; a repeated key is only noted, and a syntax error later in the text is
    // therefore reported in its place.
    bool operator()(int, Json::parse_event_t event, Json& parsed) {
        using E = Json::parse_event_t;
        switch (event) {
            case E::object_start:
            // The new frame's kind is worked out before the push, while the parent is still the
            // last frame.
            case E::array_start: frames_.push_back({event == E::object_start, kind_of_new_frame(), {}, 0, {}}); break;
            case E::key: {
                Frame& f = frames_.back();
                f.key = parsed.get<std::string>();
                // Keys that are not declared, and all keys inside metadata, may repeat without an
                // error.
                const bool watched = (f.kind == Kind::Record && declared(kResultKeys, f.key)) ||
                                     (f.kind == Kind::Page && declared(kPageKeys, f.key));
                // The insert reports false for a key already seen in this same object. Only the
                // first repeat is kept as the error.
                if (watched && !f.seen.insert(f.key).second && error_.empty())
                    error_ = "duplicate field `" + f.key + "`";
                break;
            }
            case E::object_end:
            case E::array_end:
                // The frame goes first, so that the finished object or array is counted as an
                // element of its parent.
                frames_.pop_back();
                count_element();
                break;
            case E::value: count_element(); break;
        }
        return true;
    }
    const std::string& error() const { return error_; }

private:
    enum class Kind { Record, Pages, Page, Other };
    // `key` is the latest key read in an object, and `index` the number of elements already
    // finished in an array, which is also the position of the next one.
    struct Frame {
        bool is_object;
        Kind kind;
        std::string key;
        std::size_t index;
        std::set<std::string> seen;
    };

    // The outermost value is the record. In its array form, doc_id and text are finished when the
    // third value opens, so index is 2 and that value is the pages array. Whatever opens directly
    // inside pages is a page, and everything deeper is Other.
    Kind kind_of_new_frame() const {
        if (frames_.empty()) return Kind::Record;
        const Frame& parent = frames_.back();
        if (parent.kind == Kind::Record) {
            const bool at_pages = parent.is_object ? parent.key == "pages" : parent.index == 2;
            return at_pages ? Kind::Pages : Kind::Other;
        }
        return parent.kind == Kind::Pages ? Kind::Page : Kind::Other;
    }
    void count_element() {
        // Values in an object are told apart by key and need no count; no frame is left once the
        // outermost value has closed.
        if (!frames_.empty() && !frames_.back().is_object) ++frames_.back().index;
    }

    std::vector<Frame> frames_;
    std::string error_;
};

std::string invalid_type(const Json& v, const std::string& expected, const std::string& field) {
    return "invalid type: " + describe_json_value(v) + ", expected " + expected + " at `" + field + "`";
}

Expected<std::string, std::string> read_string(const Json& v, const std::string& field) {
    if (!v.is_string()) return fail(invalid_type(v, "a string", field));
    return v.get<std::string>();
}

// Tells a wrong number from a wrong type: -1, or 4294967296 for a u32, is an invalid value, while
// 1.5 or a string is an invalid type.
Expected<std::uint64_t, std::string> read_unsigned(const Json& v, std::uint64_t max, const char* type,
                                                   const std::string& field) {
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > max)
            return fail("invalid value: " + describe_json_value(v) + ", expected " + type + " at `" + field + "`");
        return u;
    }
    // Unsigned numbers have returned above, so an integer that gets here is a signed one.
    if (v.is_number_integer())
        return fail("invalid value: " + describe_json_value(v) + ", expected " + type + " at `" + field + "`");
    return fail(invalid_type(v, type, field));
}

// The record's values in declared order, from the object or the array form.
template <std::size_t N>
Expected<std::array<const Json*, N>, std::string> fields_of(const Json& v, const std::array<const char*, N>& keys,
                                                            const std::string& what) {
    // The pointers lead into `v` and are valid only as long as it lives and stays unchanged.
    std::array<const Json*, N> out{};
    if (v.is_array()) {
        // The array form must have exactly N values, whereas the object form may carry further
        // keys, which are ignored.
        if (v.size() != N)
            return fail("invalid length " + std::to_string(v.size()) + ", expected " + what + " of " +
                        std::to_string(N) + " elements");
        for (std::size_t i = 0; i < N; ++i) out[i] = &v[i];
        return out;
    }
    if (!v.is_object()) return fail("invalid type: " + describe_json_value(v) + ", expected " + what);
    // Looks the keys up in declared order, so of several missing fields the first declared one is
    // reported.
    for (std::size_t i = 0; i < N; ++i) {
        auto it = v.find(keys[i]);
        if (it == v.end()) return fail(std::string("missing field `") + keys[i] + "`");
        out[i] = &*it;
    }
    return out;
}

// Each error gets the page's place in the list in front, for example pages[2]: missing field
// `text`.
Expected<PageText, std::string> read_page(const Json& v, std::size_t position) {
    const std::string where = "pages[" + std::to_string(position) + "]";
    auto f = fields_of(v, kPageKeys, "a page record");
    if (!f) return fail(where + ": " + f.error());
    PageText page;
    auto index = read_unsigned(*(*f)[0], std::numeric_limits<std::uint32_t>::max(), "u32", "page_index");
    if (!index) return fail(where + ": " + index.error());
    auto text = read_string(*(*f)[1], "text");
    if (!text) return fail(where + ": " + text.error());
    auto start = read_unsigned(*(*f)[2], std::numeric_limits<std::uint64_t>::max(), "u64", "start_offset");
    if (!start) return fail(where + ": " + start.error());
    auto end = read_unsigned(*(*f)[3], std::numeric_limits<std::uint64_t>::max(), "u64", "end_offset");
    if (!end) return fail(where + ": " + end.error());
    // The limit given to read_unsigned above makes this narrowing lossless.
    page.page_index = static_cast<std::uint32_t>(*index);
    page.text = std::move(*text);
    page.start_offset = *start;
    page.end_offset = *end;
    return page;
}

// The order of the checks decides which error is reported: the record's own fields come first, so
// a bad page_count is named before any fault inside a page.
Expected<IngestionResult, std::string> read_result(const Json& v) {
    BREV_TRY(f, fields_of(v, kResultKeys, "an index record"));
    IngestionResult r;
    BREV_TRY(doc_id, read_string(*(*f)[0], "doc_id"));
    BREV_TRY(text, read_string(*(*f)[1], "text"));
    const Json& pages = *(*f)[2];
    if (!pages.is_array()) return fail(invalid_type(pages, "a sequence", "pages"));
    BREV_TRY(count, read_unsigned(*(*f)[3], std::numeric_limits<std::uint32_t>::max(), "u32", "page_count"));
    r.doc_id = std::move(*doc_id);
    r.text = std::move(*text);
    r.pages.reserve(pages.size());
    for (std::size_t i = 0; i < pages.size(); ++i) {
        BREV_TRY(page, read_page(pages[i], i));
        r.pages.push_back(std::move(*page));
    }
    r.page_count = static_cast<std::uint32_t>(*count);
    // Metadata is taken over as any JSON value, null included, without a check.
    r.metadata = *(*f)[4];
    return r;
}

}  // namespace

// A page's recognised characters are not written here, so a result parsed back from this text has
// none; store_scan_chars keeps them in a file of their own.
Json to_json(const IngestionResult& result) {
    Json pages = Json::array();
    for (const PageText& p : result.pages)
        pages.push_back(Json{{"page_index", p.page_index},
                             {"text", p.text},
                             {"start_offset", p.start_offset},
                             {"end_offset", p.end_offset}});
    return Json{{"doc_id", result.doc_id},
                {"text", result.text},
                {"pages", std::move(pages)},
                {"page_count", result.page_count},
                {"metadata", result.metadata}};
}

std::string index_json_text(const IngestionResult& result) { return to_json_text(to_json(result)); }

Expected<IngestionResult, std::string> parse_index_text(std::string_view text) {
    // Runs on the raw text, so that an overly nested file is refused before any value is built
    // from it.
    if (json_text_nested_deeper_than(text, kMaxJsonDepth)) return fail(json_depth_refusal("the index file"));
    DuplicateKeyWatch watch;
    Json parsed;
    try {
        // The parser takes its callback by value; without std::ref a copy would collect the error
        // and `watch` would stay empty.
        parsed = Json::parse(text.begin(), text.end(), std::ref(watch));
    } catch (const Json::exception& e) {
        return fail(std::string(e.what()));
    }
    // Must come before read_result, which sees only the value that survived and could not notice
    // the repeat.
    if (!watch.error().empty()) return fail(watch.error());
    return read_result(parsed);
}

Expected<void, std::string> check_index_id(std::string_view id) {
    // The length 4 is given because the set contains a zero byte, at which a plain literal would
    // end. Two dots are refused anywhere, so "a..b" fails as well as "../a".
    const bool bad = id.empty() || id.find_first_of(std::string_view("/\\:\0", 4)) != std::string_view::npos ||
                     id.find("..") != std::string_view::npos;
    if (bad) return fail("Invalid document id: " + json_quote(id));
    return {};
}

fs::path index_folder(const fs::path& app_data) { return app_data / "indices"; }

fs::path index_file_path(const fs::path& app_data, std::string_view id) {
    return index_folder(app_data) / (std::string(id) + ".json");
}

Expected<fs::path, std::string> store_index(const fs::path& app_data, std::string_view id, std::string_view json_text) {
    const fs::path folder = index_folder(app_data);
    struct stat st {};
    // The folder is created on first use, with its parents; later calls find it and skip this.
    if (::stat(folder.c_str(), &st) != 0) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) return fail(ec.message());
    }
    const fs::path file = index_file_path(app_data, id);
    BREV_TRY(written, write_file_atomic(file, json_text));
    // Reached only after the write succeeded, so the returned path names a file that was written.
    return file;
}

}  // namespace brev::ingestion
