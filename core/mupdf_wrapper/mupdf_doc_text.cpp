// The text methods of the document handle: page text, region text, outline
// and page search, with recognition for what has no text layer.
#include <algorithm>
#include <cstring>
#include <future>
#include <iostream>
#include <limits>
#include <memory>
#include <sstream>

#include "bridge/bridge_text.h"
#include "bridge/bridge_render.h"
#include "bridge/bridge_scan.h"
#include "common/text_case.hpp"
#include "mupdf_wrapper/mupdf_doc.hpp"
#include "recognition/reading.hpp"

namespace brev {
namespace {

// Untrusted text on a single diagnostic line: control characters escaped.
std::string loggable(std::string_view text) {
    const std::string quoted = json_quote(text);
    return quoted.substr(1, quoted.size() - 2);
}

std::string copy_text(const char* text, std::int32_t len) {
    if (text == nullptr || len <= 0) return {};
    return valid_utf8(std::string_view(text, static_cast<std::size_t>(len)));
}

// Length of the white-space character at s[i], 0 when there is none.
std::size_t space_length(std::string_view s, std::size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
    static const char* const kSpaces[] = {"\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003",
                                          "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A",
                                          "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};
    for (const char* sp : kSpaces) {
        const std::size_t n = std::strlen(sp);
        if (s.compare(i, n, sp) == 0) return n;
    }
    return 0;
}

// The text without Unicode white space at either end.
std::string trim_spaces(std::string_view s) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        const std::size_t n = space_length(s, begin);
        if (n == 0) break;
        begin += n;
    }
    std::size_t end = s.size();
    while (end > begin) {
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        if (space_length(s, start) != end - start) break;
        end = start;
    }
    return std::string(s.substr(begin, end - begin));
}

// A scanned page is read at the resolution ingestion reads it at.
constexpr float kPagePpi = 300.0f;
constexpr std::int32_t kPageMaxSide = 12000;
// A framed area is read at the resolution of its scan, within these bounds,
// or at 300 pixels per inch when it holds no image.
constexpr float kMinAreaPpi = 150.0f, kMaxAreaPpi = 600.0f;

struct BridgeFree {
    void operator()(void* p) const { mupdf_free_text(p); }
};

// The bridge's character block copied and released.
std::vector<PageCharBox> adopt_chars(PageCharBox* records, std::int32_t count) {
    const std::unique_ptr<PageCharBox, BridgeFree> owned(records);
    if (records == nullptr || count <= 0) return {};
    return std::vector<PageCharBox>(records, records + count);
}

struct CharBox {
    float x0, y0, x1, y1;
};

// Counts characters up to a byte position, moving forward only.
class CharCursor {
public:
    explicit CharCursor(std::string_view text) : text_(text) {}
    std::size_t index_at(std::size_t byte) {
        for (; pos_ < byte && pos_ < text_.size(); ++pos_)
            if ((static_cast<unsigned char>(text_[pos_]) & 0xC0) != 0x80) ++index_;
        return index_;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t index_ = 0;
};

Quad quad_of(const CharBox& b) {
    Quad q;
    q.ul = {b.x0, b.y0};
    q.ur = {b.x1, b.y0};
    q.lr = {b.x1, b.y1};
    q.ll = {b.x0, b.y1};
    return q;
}

// Smallest box around the boxes of characters [first, last); a NaN operand
// is passed over.
CharBox enclosing(const PageCharBox* records, const std::vector<std::int32_t>& kept, std::size_t first,
                  std::size_t last) {
    constexpr float kMax = std::numeric_limits<float>::max();
    CharBox out{kMax, kMax, -kMax, -kMax};
    for (std::size_t k = first; k < last; ++k) {
        const PageCharBox& r = records[kept[k]];
        out.x0 = std::fmin(out.x0, r.x0);
        out.y0 = std::fmin(out.y0, r.y0);
        out.x1 = std::fmax(out.x1, r.x1);
        out.y1 = std::fmax(out.y1, r.y1);
    }
    return out;
}

}  // namespace

Json to_json(const OutlineEntry& entry) {
    return Json{{"title", entry.title}, {"page_idx", entry.page_idx ? Json(*entry.page_idx) : Json(nullptr)}};
}

Json to_json(const Quad& quad) {
    // Built member by member: a search answers hundreds of these, and an
    // initializer list copies every nested value once more.
    auto corner = [](const std::array<float, 2>& p) {
        Json pair = Json::array();
        pair.get_ref<Json::array_t&>().reserve(2);
        pair.push_back(json_f32(p[0]));
        pair.push_back(json_f32(p[1]));
        return pair;
    };
    Json out = Json::object();
    auto& members = out.get_ref<Json::object_t&>();
    members.reserve(4);
    members.emplace_back("ul", corner(quad.ul));
    members.emplace_back("ur", corner(quad.ur));
    members.emplace_back("lr", corner(quad.lr));
    members.emplace_back("ll", corner(quad.ll));
    return out;
}

AppResult<std::string> MuPdfDoc::page_text(std::int32_t page) {
    return with_bridge([&](ContextHolder* ctx, BridgeDocument* doc) -> AppResult<std::string> {
        std::int32_t len = 0;
        char* text = mupdf_page_text(ctx, doc, page, &len);
        std::string out = copy_text(text, len);
        mupdf_free_text(text);
        return out;
    });
}

AppResult<std::string> MuPdfDoc::extract_text_in_region(std::int32_t page, float x, float y, float w, float h) {
    auto layer = with_bridge([&](ContextHolder* ctx, BridgeDocument* doc) -> AppResult<std::string> {
        std::cerr << "[MuPDF] calling mupdf_extract_text_in_region(page=" << page << ", x=" << x << ", y=" << y
                  << ", w=" << w << ", h=" << h << ")" << std::endl;
        std::int32_t len = 0;
        char* text = mupdf_extract_text_in_region(ctx, doc, page, x, y, w, h, &len);
        std::cerr << "[MuPDF] mupdf_extract_text_in_region returned ptr=" << static_cast<const void*>(text)
                  << " len=" << len << std::endl;
        std::string trimmed;
        if (text != nullptr && len >= 1) {
            const std::string decoded = copy_text(text, len);
            std::cerr << "[MuPDF] freeing region text" << std::endl;
            mupdf_free_text(text);
            std::cerr << "[MuPDF] region text freed" << std::endl;
            trimmed = trim_spaces(decoded);
        } else {
            mupdf_free_text(text);
        }
        return trimmed;
    });
    if (!layer) return layer;
    std::string found = std::move(*layer);
    if (found.empty() && mupdf_region_is_usable(x, y, w, h)) {
        // No text layer there: recognition takes seconds, so it reads a
        // private copy while renders of this document go on.
        const float area[4] = {x, y, x + w, y + h};
        if (const recognition::OwnedScan scan = scan_on_copy(page, area, 0))
            if (const auto engine = recognition::LentEngine::borrow())
                found = trim_spaces(valid_utf8(recognition::read_region(*engine, *scan)));
    }
    if (!found.empty()) {
        std::cout << "[MuPDF] Extracted " << found.size() << " chars from region" << std::endl;
        return found;
    }
    std::cout << "[MuPDF] Vector extraction empty. The bridge's OCR fallback has already run and found nothing."
              << std::endl;
    return std::string();
}

AppResult<recognition::OwnedScan> MuPdfDoc::render_scan(std::int32_t page, float ppi, std::int32_t max_side) {
    return with_bridge([&](ContextHolder* ctx, BridgeDocument* doc) -> AppResult<recognition::OwnedScan> {
        return recognition::OwnedScan(bridge_render_scan(ctx, doc, page, nullptr, ppi / 72.0f, max_side,
                                                         std::numeric_limits<std::int64_t>::max()));
    });
}

AppResult<std::vector<OutlineEntry>> MuPdfDoc::get_outline() {
    return with_bridge([&](ContextHolder* ctx, BridgeDocument* doc) -> AppResult<std::vector<OutlineEntry>> {
        OutlineItem* items = nullptr;
        const std::int32_t count = mupdf_load_outline(ctx, doc, &items);
        std::vector<OutlineEntry> entries;
        if (count > 0 && items != nullptr) {
            entries.reserve(static_cast<std::size_t>(count));
            for (std::int32_t i = 0; i < count; ++i) {
                OutlineEntry e;
                e.title = items[i].title ? valid_utf8(items[i].title) : std::string("Untitled");
                if (items[i].page >= 0) e.page_idx = items[i].page;
                entries.push_back(std::move(e));
            }
            mupdf_free_outline(items, count);
        }
        return entries;
    });
}

AppResult<std::optional<std::string>> MuPdfDoc::metadata(const char* key) {
    return with_bridge([&](ContextHolder* ctx, BridgeDocument* doc) -> AppResult<std::optional<std::string>> {
        std::int32_t len = 0;
        char* value = mupdf_lookup_metadata(ctx, doc, key, &len);
        if (value == nullptr) return std::optional<std::string>();
        std::string out = copy_text(value, len);
        mupdf_free_text(value);
        return std::optional<std::string>(std::move(out));
    });
}

AppResult<std::shared_ptr<const std::vector<PageCharBox>>> MuPdfDoc::page_chars(std::int32_t page, ScanSearch* scan) {
    using Chars = std::shared_ptr<const PageChars>;
    {
        std::lock_guard lock(recognised_mutex_);
        if (const Chars* kept = recognised_.get(page)) return *kept;
    }
    auto layer = with_bridge([&](ContextHolder* ctx, BridgeDocument* doc) -> AppResult<Chars> {
        PageCharBox* records = nullptr;
        const std::int32_t count = mupdf_page_chars(ctx, doc, page, &records);
        return std::make_shared<const PageChars>(adopt_chars(records, count));
    });
    if (!layer || !(*layer)->empty()) return layer;
    ScanSearch own;
    ScanSearch& how = scan ? *scan : own;
    std::optional<PageChars> read;
    if (how.ingested) read = how.ingested(page);
    if (!read) {
        // Tesseract loads its language data here while the page renders on
        // its own private copy beside it: each takes a good part of a second.
        auto rendering = std::async(std::launch::async, [&] { return scan_on_copy(page, nullptr, kPagePpi); });
        recognition::Engine* started = how.engine.get();
        const recognition::OwnedScan rendered = rendering.get();
        recognition::Engine* engine = rendered ? started : nullptr;
        // Without an engine (no language data) nothing was read, and nothing is kept.
        if (engine == nullptr) return layer;
        recognition::Progress progress;
        if (how.progress) progress = [&](int percent) { how.progress(page, percent); };
        read = recognition::read_page(*engine, *rendered, recognition::Cleaning{}, progress).chars;
        if (how.progress) how.progress(page, 100);
    }
    Chars kept = std::make_shared<const PageChars>(std::move(*read));
    std::lock_guard lock(recognised_mutex_);
    recognised_.put(page, kept);
    return kept;
}

std::unique_ptr<MuPdfDoc> MuPdfDoc::private_copy() const {
    // The same file through the descriptor this handle holds, so that a file
    // replaced on disk meanwhile is not what is read.
    if (source_fd_ < 0) return nullptr;
    auto opened = open_document("/proc/self/fd/" + std::to_string(source_fd_));
    if (!opened) return nullptr;
    return std::move(*opened);
}

recognition::OwnedScan MuPdfDoc::scan_on_copy(std::int32_t page, const float* area, float ppi) {
    const std::unique_ptr<MuPdfDoc> own = private_copy();
    recognition::OwnedScan scan;
    (void)(own ? *own : *this).with_bridge([&](ContextHolder* ctx, BridgeDocument* doc) -> AppResult<void> {
        float density = ppi;
        if (density <= 0) {
            const float native = bridge_scan_resolution(ctx, doc, page, area) * 72.0f;
            density = native > 0 ? std::clamp(native, kMinAreaPpi, kMaxAreaPpi) : kPagePpi;
        }
        const std::int32_t max_side = area ? std::int32_t{BRIDGE_MAX_SIDE} : kPageMaxSide;
        const std::int64_t max_pixels =
            area ? std::int64_t{BRIDGE_MAX_PIXELS} : std::numeric_limits<std::int64_t>::max();
        scan.reset(bridge_render_scan(ctx, doc, page, area, density / 72.0f, max_side, max_pixels));
        return {};
    });
    return scan;
}

AppResult<std::vector<Quad>> MuPdfDoc::search_page_text(std::int32_t page, const std::string& query, ScanSearch* scan) {
    // An empty query would match at one place for ever.
    if (query.empty()) return std::vector<Quad>{};
    auto chars = page_chars(page, scan);
    if (!chars) return fail(std::move(chars).error());
    const PageCharBox* records = (*chars)->data();
    const auto count = static_cast<std::int32_t>((*chars)->size());
    if (count == 0) {
        std::cout << "[SEARCH] No characters found on page " << page << std::endl;
        return std::vector<Quad>{};
    }
    // The page text from the records whose bytes are valid UTF-8; the k-th
    // character keeps the box of record kept[k].
    std::string text;
    text.reserve(static_cast<std::size_t>(count));
    std::vector<std::int32_t> kept;
    kept.reserve(static_cast<std::size_t>(count));
    for (std::int32_t k = 0; k < count; ++k) {
        const std::string_view bytes(records[k].utf8, strnlen(records[k].utf8, sizeof records[k].utf8));
        if (bytes.empty() || !is_valid_utf8(bytes)) continue;
        text += bytes;
        kept.push_back(k);
    }
    const std::string shown = loggable(query);
    std::cout << "[SEARCH] Page " << page << ": " << count << " chars, searching for '" << shown << "'" << std::endl;

    const LoweredText lowered(text);
    const std::string needle = lower_case(query);
    const std::string& hay = lowered.text();
    CharCursor starts(text), ends(text);
    std::vector<Quad> hits;
    for (std::size_t pos = hay.find(needle); pos != std::string::npos; pos = hay.find(needle, pos + needle.size())) {
        // Boxes of the original characters the match came from.
        const std::size_t first = starts.index_at(lowered.source_char(pos).begin);
        const std::size_t last = ends.index_at(lowered.source_char(pos + needle.size() - 1).end);
        if (last > kept.size() || last <= first) continue;
        const CharBox b = enclosing(records, kept, first, last);
        std::cout << "[SEARCH DEBUG] Match '" << shown << "' raw bbox: (" << format_fixed(b.x0, 1) << ", "
                  << format_fixed(b.y0, 1) << ") - (" << format_fixed(b.x1, 1) << ", " << format_fixed(b.y1, 1)
                  << ")\n";
        hits.push_back(quad_of(b));
    }
    std::cout << "[SEARCH] Found " << hits.size() << " matches for '" << shown << "' on page " << page << std::endl;
    return hits;
}

}  // namespace brev
