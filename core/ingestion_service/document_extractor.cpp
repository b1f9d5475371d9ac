/*
 * Turns a document into its text, page by page, with metadata, and keeps the result in an on-disk
 * cache. extract_document looks for a JSON file named after a hash of the file's bytes and the
 * settings; on a miss it runs extract_uncached and tries to store what that returns. Extraction
 * takes each page's text layer first and sends pages without visible text to a recognizer, whose
 * readings are merged in once all pages have been visited. extraction_to_json and
 * extraction_from_json must agree on the stored form, and kCacheFormat is part of the hash so that
 * entries in an older form are not found.
 */
#include "ingestion_service/document_extractor.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>

#include "common/files.hpp"
#include "mupdf_wrapper/mupdf_doc.hpp"
#include "recognition/page_recognizer.hpp"
#include "runtime/app_paths.hpp"

namespace brev::ingestion {
namespace fs = std::filesystem;
namespace {

// Bumped whenever the extracted form changes, so old cache entries miss.
constexpr const char* kCacheFormat = "brevantile-extraction-3";

// A page's text without the line and block ends after its last line, so
// that the joined text holds exactly one line feed after each page.
std::string without_trailing_breaks(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

// Control characters, spaces and DEL do not count as text. The bytes are read as unsigned so that
// UTF-8 bytes from 0x80 up count as visible; as signed chars they would be negative and fail the
// test.
bool has_visible_text(const std::string& text) {
    for (unsigned char c : text)
        if (c > 0x20 && c != 0x7F) return true;
    return false;
}

Expected<Json, std::string> document_metadata(MuPdfDoc& doc) {
    static const std::pair<const char*, const char*> kKeys[] = {{"format", "format"},
                                                                {"encryption", "encryption"},
                                                                {"title", "info:Title"},
                                                                {"author", "info:Author"},
                                                                {"subject", "info:Subject"},
                                                                {"keywords", "info:Keywords"},
                                                                {"creator", "info:Creator"},
                                                                {"producer", "info:Producer"},
                                                                {"creation_date", "info:CreationDate"},
                                                                {"modification_date", "info:ModDate"}};
    Json meta = Json::object();
    for (const auto& [name, key] : kKeys) {
        auto value = doc.metadata(key);
        if (!value) return fail("cannot read the metadata: " + value.error().display());
        // An entry the document does not have is left out of the object, while a failed read ends
        // the extraction.
        if (*value) meta[name] = std::move(**value);
    }
    return meta;
}

// The document in a handle of its own, so that it stays with the context it
// was opened into and no open document of the interface is touched.
Expected<std::unique_ptr<MuPdfDoc>, std::string> open_own(const std::string& path) {
    auto opened = MuPdfDoc::open_document(path);
    if (opened) return std::move(*opened);
    const OpenFailure& why = opened.error();
    if (why.step == OpenFailure::Step::Context) return fail(std::string("cannot create a MuPDF context"));
    const std::string what = "cannot open " + valid_utf8(path) + " as a document";
    if (why.step == OpenFailure::Step::Path) return fail(what + ": " + nul_byte_error(path)->display());
    return fail(what + " (error code: " + std::to_string(why.code) + ")");
}

// Works in two passes: the first collects text layers and queues scans, the second builds the
// pages once the readings are in. Any page that cannot be read or rendered fails the whole
// document, so no partial result is returned or cached.
Expected<Extraction, std::string> extract_uncached(const std::string& path, const ExtractionConfig& config) {
    BREV_TRY(opened, open_own(path));
    MuPdfDoc& doc = **opened;

    const std::int32_t count = doc.page_count();
    const recognition::Cleaning cleaning{config.preprocess, config.preprocess};
    // A page without a text layer is rendered and cleaned here while the
    // recognizer reads the one before it.
    std::vector<std::string> texts;
    std::vector<recognition::PageReading> readings;
    std::optional<recognition::PageRecognizer> recognizer;
    std::int32_t first_scanned = 0;
    for (std::int32_t page = 0; page < count; ++page) {
        // The recognizer drops what is queued and ends after the page it reads.
        if (config.stop.stop_requested()) return fail(std::string(kExtractionStopped));
        auto layer = doc.page_text(page);
        if (!layer) return fail("cannot read page " + std::to_string(page + 1) + ": " + layer.error().display());
        // Each visited page adds one entry, blank or not, so that the index in texts stays the
        // page number counted from zero.
        texts.push_back(std::move(*layer));
        if (has_visible_text(texts.back())) continue;
        // The recognizer is created at the first page that needs it, so a document with text on
        // every page never starts one. first_scanned only serves the error message below.
        if (!recognizer) {
            recognizer.emplace();
            first_scanned = page;
        }
        auto scan = doc.render_scan(page, config.ocr_ppi, config.max_ocr_side);
        if (!scan) return fail("cannot render page " + std::to_string(page + 1) + ": " + scan.error().display());
        // A page that yields no scan keeps its blank text and the loop goes on. When read returns
        // false the loop ends, and the stop check and finish below decide what is reported.
        if (*scan && !recognizer->read(static_cast<std::size_t>(page), recognition::prepare_scan(**scan, cleaning)))
            break;
    }
    // Checked again because a stop may arrive during the last page or be what ended the loop; it
    // is then reported as a stop and not as a recognition error.
    if (config.stop.stop_requested()) return fail(std::string(kExtractionStopped));
    if (recognizer) {
        auto recognised = recognizer->finish();
        if (!recognised)
            return fail("page " + std::to_string(first_scanned + 1) + " has no text layer and " + recognised.error());
        readings = std::move(*recognised);
        // Readings are looked up by page index, so the list is brought to the length of texts.
        // Pages without a reading get an empty one and keep the text of their layer.
        readings.resize(texts.size());
        for (std::size_t page = 0; page < readings.size(); ++page)
            if (!readings[page].text.empty()) texts[page] = valid_utf8(readings[page].text);
    }

    Extraction out;
    out.total_pages = static_cast<std::uint32_t>(texts.size());
    out.pages.emplace();
    for (std::size_t page = 0; page < texts.size(); ++page) {
        // The trimmed text is appended to content before it is moved into its page. Pages "A\n\n"
        // and "" give the content "A\n\n": one line feed for each page, even the empty one.
        std::string text = without_trailing_breaks(std::move(texts[page]));
        out.content += text;
        out.content += '\n';
        ExtractedPage extracted{static_cast<std::uint32_t>(page + 1), std::move(text), std::nullopt, {}, {}};
        // readings is empty when no recognizer ran, hence the size check. Confidences and
        // character boxes are set only for pages whose text came from recognition.
        if (page < readings.size() && !readings[page].text.empty()) {
            recognition::PageReading& read = readings[page];
            extracted.ocr_confidence = read.confidence;
            extracted.line_confidences = std::move(read.line_confidences);
            extracted.chars = std::move(read.chars);
        }
        out.pages->push_back(std::move(extracted));
    }
    BREV_TRY(metadata, document_metadata(doc));
    out.metadata = std::move(*metadata);
    return out;
}

// A character as [text, x0, y0, x1, y1].
Json chars_to_json(const std::vector<PageCharBox>& chars) {
    Json out = Json::array();
    // strnlen stops at the end of the array, so a character that fills utf8 without a closing zero
    // is not read past.
    for (const PageCharBox& c : chars)
        out.push_back(
            Json::array({valid_utf8(std::string(c.utf8, strnlen(c.utf8, sizeof c.utf8))), c.x0, c.y0, c.x1, c.y1}));
    return out;
}

std::vector<PageCharBox> chars_from_json(const Json& j) {
    std::vector<PageCharBox> chars;
    for (const Json& c : j) {
        PageCharBox box{};
        const std::string text = c.at(0).get<std::string>();
        // box starts zeroed and at most sizeof box.utf8 - 1 bytes are copied, so the text keeps
        // its closing zero and a longer one from the cache file is cut.
        std::memcpy(box.utf8, text.data(), std::min(text.size(), sizeof box.utf8 - 1));
        box.x0 = c.at(1).get<float>(), box.y0 = c.at(2).get<float>();
        box.x1 = c.at(3).get<float>(), box.y1 = c.at(4).get<float>();
        chars.push_back(box);
    }
    return chars;
}

// Both pages and total_pages must be set, as they are dereferenced unchecked; extract_uncached
// fills in both.
Json extraction_to_json(const Extraction& e) {
    Json pages = Json::array();
    for (const auto& p : *e.pages) {
        Json page{{"page_number", p.page_number}, {"content", p.content}};
        if (p.ocr_confidence) page["ocr_confidence"] = *p.ocr_confidence;
        // The two keys are written together because the reader asks for line_confidences as soon
        // as it finds chars.
        if (!p.chars.empty()) {
            page["line_confidences"] = p.line_confidences;
            page["chars"] = chars_to_json(p.chars);
        }
        pages.push_back(std::move(page));
    }
    return Json{{"content", e.content}, {"pages", pages}, {"total_pages", *e.total_pages}, {"metadata", e.metadata}};
}

std::optional<Extraction> extraction_from_json(const std::string& text) {
    // A cache file nested past the bound is treated as absent, like any broken one.
    if (json_text_nested_deeper_than(text, kMaxJsonDepth)) return std::nullopt;
    // Broken JSON, a missing key and a value of the wrong type all throw a Json::exception, which
    // makes the entry a miss, so the document is extracted again.
    try {
        const Json j = Json::parse(text);
        Extraction e;
        e.content = j.at("content").get<std::string>();
        e.pages.emplace();
        for (const Json& p : j.at("pages")) {
            ExtractedPage page{
                p.at("page_number").get<std::uint32_t>(), p.at("content").get<std::string>(), std::nullopt, {}, {}};
            if (p.contains("ocr_confidence")) page.ocr_confidence = p.at("ocr_confidence").get<float>();
            if (p.contains("chars")) {
                page.line_confidences = p.at("line_confidences").get<std::vector<float>>();
                page.chars = chars_from_json(p.at("chars"));
            }
            e.pages->push_back(std::move(page));
        }
        e.total_pages = j.at("total_pages").get<std::uint32_t>();
        e.metadata = j.at("metadata");
        return e;
    } catch (const Json::exception&) {
        return std::nullopt;
    }
}

// Content hash of the file and of everything in the configuration that
// changes the result.
Expected<std::string, std::string> cache_key(const std::string& path, const ExtractionConfig& config) {
    auto bytes = read_file(path);
    if (!bytes) return fail("cannot read " + valid_utf8(path) + ": " + bytes.error());
    // The bars keep neighbouring numbers apart: without them 1 and 23 would hash like 12 and 3.
    // The path is not part of the key, so a renamed or copied file finds the same entry and an
    // edited one does not.
    const std::string settings = std::string(kCacheFormat) + "|" + config.ocr_backend + "|" +
                                 format_f32(config.ocr_ppi) + "|" + std::to_string(config.max_ocr_side) + "|" +
                                 (config.preprocess ? "1" : "0") + "|";
    // sodium_init returns 1 when the library is already set up, so only a negative result is a
    // failure and repeated calls are fine.
    if (sodium_init() < 0) return fail(std::string("cannot start libsodium"));
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(settings.data()), settings.size());
    crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size());
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&state, digest);
    // Two hex digits for each of the 32 digest bytes and a closing zero make 65.
    char hex[crypto_hash_sha256_BYTES * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return std::string(hex);
}

}  // namespace

// Prefers XDG_CACHE_HOME, then .cache under HOME, and ignores values that are empty or relative.
// When neither serves, the empty path makes extract_document work without a cache.
fs::path default_cache_dir() {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg && *xdg && fs::path(xdg).is_absolute()) return fs::path(xdg) / kAppIdentifier / "extraction";
    const char* home = std::getenv("HOME");
    if (home && *home && fs::path(home).is_absolute()) return fs::path(home) / ".cache" / kAppIdentifier / "extraction";
    return {};
}

ExtractionConfig default_extraction_config() {
    ExtractionConfig config;
    config.cache_dir = default_cache_dir();
    return config;
}

Expected<Extraction, std::string> extract_document(const std::string& path, const ExtractionConfig& config) {
    if (config.cache_dir.empty()) return extract_uncached(path, config);
    // The key needs the whole file read and hashed, even on a hit. If that fails the call fails,
    // without trying the extraction.
    BREV_TRY(key, cache_key(path, config));
    const fs::path cached = config.cache_dir / (*key + ".json");
    if (auto text = read_file(cached)) {
        if (auto hit = extraction_from_json(*text)) return std::move(*hit);
    }
    auto fresh = extract_uncached(path, config);
    // Failed and stopped extractions return here, so only complete results reach the cache.
    if (!fresh) return fresh;
    std::error_code ec;
    fs::create_directories(config.cache_dir, ec);
    // A cache that cannot be written costs only a line on stderr; the caller still gets the fresh
    // result. If the directory cannot be created, the write is not attempted.
    auto stored = ec ? Expected<void, std::string>(fail(ec.message()))
                     : write_file_atomic(cached, to_json_text(extraction_to_json(*fresh)));
    if (!stored) std::cerr << "[Ingestion] Extraction cache not written: " << stored.error() << '\n';
    return fresh;
}

}  // namespace brev::ingestion
