// The "brevantile" page-image scheme: PNG pages and tiles, raw RGBA frames of
// pages and tiles, each looked up in its cache before it is rendered.
// Lock order per request: the route's cache (lookup, then let go), the
// documents read lock for the lookup only, the document's own lock inside the
// render on the shared handle, the cache again for the store.
#include "main/page_scheme.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <optional>
#include <string_view>

#include "commands/page_images.hpp"
#include "main/frame_deflate.hpp"
#include "mupdf_wrapper/mupdf_doc.hpp"

namespace brev {

namespace {

// The route decides the path layout, the cache, the default zoom, the way the variant is built,
// the renderer and the wording of the log lines. A new value needs a case in each switch and a
// place in is_rgba and is_tile.
enum class Route { Page, Tile, RgbaPage, RgbaTile };

// Presence alone turns the log on, so an empty value counts too. The environment is read anew for
// each line.
bool verbose() { return std::getenv("BREVANTILE_PROTOCOL_VERBOSE") != nullptr; }

// Callers build the text before the switch is tested, so the work of composing a line is spent
// even when nothing is printed.
void say(const std::string& line) {
    if (verbose()) std::cout << line << std::endl;
}
void say_err(const std::string& line) {
    if (verbose()) std::cerr << line << std::endl;
}

constexpr const char* kCors = "Access-Control-Allow-Origin";

// The body stays empty. Without the CORS header a page of another origin cannot read even the
// status.
SchemeResponse status_only(int status, bool with_cors = true) {
    SchemeResponse r;
    r.status = status;
    if (with_cors) r.headers.emplace_back(kCors, "*");
    return r;
}

SchemeResponse common_404(const std::string& uri) {
    say("Protocol: Returning 404 for " + uri);
    return status_only(404);
}

// Builds a 200 answer sharing the stored bytes; an answer that cannot be
// built answers 500 after the builder's line.
SchemeResponse success(const char* type, ImageBytes bytes, const char* failure_line, bool cors_on_failure,
                       std::size_t raw_bytes = 0) {
    // Building the headers can throw, for instance when memory runs out. The half-built answer is
    // then dropped whole, and the 500 starts from a fresh one.
    try {
        SchemeResponse r;
        r.status = 200;
        r.headers.emplace_back("Content-Type", type);
        r.headers.emplace_back(kCors, "*");
        // Zero stands for "no raw length to tell", which is how PNG and raw frames come here; the
        // length header goes out just with deflated frames.
        if (raw_bytes > 0) {
            r.headers.emplace_back(kFrameBytesHeader, std::to_string(raw_bytes));
            // the interface is of another origin, which reads only the headers named here
            r.headers.emplace_back("Access-Control-Expose-Headers", kFrameBytesHeader);
        }
        r.body = SchemeBody(std::move(bytes));
        return r;
    } catch (const std::exception& e) {
        say_err(std::string(failure_line) + e.what());
        return status_only(500, cors_on_failure);
    }
}

// A failed answer carries the CORS header after a fresh render but not after a cache hit, hence
// the negated flag.
SchemeResponse png_response(Route route, ImageBytes bytes, bool from_cache) {
    const char* line =
        route == Route::Page ? "Protocol: Failed to build response: " : "Protocol: Failed to build tile response: ";
    return success("image/png", std::move(bytes), line, !from_cache);
}

// A frame that cannot be deflated goes raw: the reader takes either.
SchemeResponse build_rgba_response(ImageBytes frame, FrameEncoding encoding) {
    // The cache holds frames raw, so deflating happens for each answer that asks for it, cache
    // hits included.
    const char* line = "Protocol: Failed to build RGBA response: ";
    if (encoding == FrameEncoding::Deflated) {
        try {
            // The frame is lent here, not moved, because the raw answer below still needs it if
            // deflate_frame throws. A failure inside success does not fall through: it is caught
            // there and comes back as a 500.
            return success(kDeflatedRgbaType, deflate_frame(*frame), line, true, frame->size());
        } catch (const std::exception& e) {
            say_err(std::string("Protocol: Failed to deflate RGBA frame, answering it raw: ") + e.what());
        }
    }
    return success(kRgbaType, std::move(frame), line, true);
}

// Shortest text that reads back as the same float, without ".0".
std::string shortest(float v) {
    // Handled apart because to_chars writes NaN in lower case and may put a sign before it. Other
    // values take its shortest form: 2.0 gives "2", 1.5 gives "1.5".
    if (std::isnan(v)) return "NaN";
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
}

// Truncation toward zero, NaN to 0, saturating at the ends of the range.
std::int32_t saturating_i32(float v) {
    if (std::isnan(v)) return 0;
    // As a float this literal rounds up to 2147483648, so the test catches just the values that do
    // not fit. The largest float below it, 2147483520, still goes through the cast, which would be
    // undefined for anything outside the range.
    if (v >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

// Both parts are copies, so they outlive the address they were cut from. Percent escapes are left
// as they stand.
struct SplitUri {
    std::string path;
    std::string query;
};

SplitUri split_uri(const std::string& uri) {
    std::string_view rest = uri;
    if (auto scheme = rest.find("://"); scheme != std::string_view::npos) {
        rest.remove_prefix(scheme + 3);
        const auto path_start = rest.find_first_of("/?#");
        rest.remove_prefix(path_start == std::string_view::npos ? rest.size() : path_start);
    }
    // The fragment goes before the query is sought, so a '?' behind the '#' cannot start a query.
    if (auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
    SplitUri out;
    const auto q = rest.find('?');
    out.path = std::string(rest.substr(0, q));
    if (q != std::string_view::npos) out.query = std::string(rest.substr(q + 1));
    // The path is never empty on return; parse_request relies on this when it looks at the first
    // character.
    if (out.path.empty()) out.path = "/";
    return out;
}

// Prefixes match by case and with their closing slash, so "/pages/a/3" has no route. The lengths 6
// and 11 are those of the short and the long prefixes.
std::optional<Route> route_of(const std::string& path) {
    if (path.size() < 6) return std::nullopt;
    if (path.starts_with("/page/")) return Route::Page;
    if (path.starts_with("/tile/")) return Route::Tile;
    if (path.size() < 11) return std::nullopt;
    if (path.starts_with("/rgba/page/")) return Route::RgbaPage;
    if (path.starts_with("/rgba/tile/")) return Route::RgbaTile;
    return std::nullopt;
}

// The leading slash yields an empty first segment, so "/page/a/3" gives "", "page", "a", "3".
// Empty segments are kept, since parse_request counts positions.
std::vector<std::string> split_segments(const std::string& path) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const auto slash = path.find('/', start);
        // On the last segment slash is npos and the difference is a huge count, which substr cuts
        // down to the end of the text.
        out.push_back(path.substr(start, slash - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return out;
}

// An optional sign and ASCII digits only, within 32 bits.
std::optional<std::int32_t> parse_page(std::string_view text) {
    while (text.ends_with(".png")) text.remove_suffix(4);
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    std::int64_t value = 0;
    for (const char c : digits) {
        value = value * 10 + (c - '0');
        // Checked after each digit, so a long run of digits cannot overflow the 64-bit value. The
        // bound is one above the largest 32-bit number because -2147483648 is still valid; the
        // positive 2147483648 is refused once the sign is known.
        if (value > 2147483648LL) return std::nullopt;
    }
    if (text.front() == '-') value = -value;
    if (value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

// Folds just the first text, so b has to be given in lower case.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char c = (a[i] >= 'A' && a[i] <= 'Z') ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        if (c != b[i]) return false;
    }
    return true;
}

// Digits on both sides of the point are counted together: "5.", ".5" and "1e-3" pass, while ".",
// "1e" and an empty text fail.
bool is_decimal_form(std::string_view t) {
    std::size_t i = 0, digits = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        std::size_t exp_digits = 0;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++exp_digits;
        if (exp_digits == 0) return false;
    }
    return i == t.size();
}

// Decimal with optional sign, fraction and exponent, or inf / infinity / nan
// in any case; no spaces, no hexadecimal. Independent of the C locale.
std::optional<float> parse_float(std::string_view text) {
    bool negative = false;
    // The sign is taken off here because from_chars refuses a leading '+'. A second sign, as in
    // "+-5", then fails the form check.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (equals_ignoring_case(text, "inf") || equals_ignoring_case(text, "infinity"))
        return negative ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
    if (equals_ignoring_case(text, "nan")) return std::numeric_limits<float>::quiet_NaN();
    // from_chars would stop at the first odd character and still report success, reading "2abc" as
    // 2. This check makes the whole text count.
    if (!is_decimal_form(text)) return std::nullopt;
    float value = 0;
    const auto res = std::from_chars(text.data(), text.data() + text.size(), value);
    if (res.ec == std::errc::result_out_of_range) {
        // Too large becomes infinite, too small becomes zero.
        double wide = 0;
        // The second reading, as a double, tells which end was passed: "1e-60" is a plain tiny
        // double and becomes 0 as a float.
        const auto wres = std::from_chars(text.data(), text.data() + text.size(), wide);
        if (wres.ec == std::errc::result_out_of_range) {
            const auto e = text.find_first_of("eE");
            // Beyond the range of a double as well, from_chars leaves no value, so the exponent's
            // sign decides: "1e-400" becomes 0 and "1e400" infinity.
            const bool tiny = e != std::string_view::npos && e + 1 < text.size() && text[e + 1] == '-';
            wide = tiny ? 0.0 : std::numeric_limits<double>::infinity();
        }
        value = static_cast<float>(wide);
    } else if (res.ec != std::errc()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

// The zoom has no default of its own because it depends on the route; read_params supplies it
// first and the rest fall back to the values here.
struct Params {
    float zoom, x = 0, y = 0, w = 200, h = 150;
};

// Defaults stand unless a piece reads as a number: "zoom=abc" changes nothing, and of
// "zoom=2&zoom=4" the later one wins. For page routes the rectangle keys are skipped like unknown
// ones.
Params read_params(const std::string& query, bool tile) {
    Params p{tile ? 6.0f : 3.0f};
    std::size_t start = 0;
    // The test allows start to equal the size, so an empty query or a trailing '&' gives one empty
    // piece, skipped for want of '='. After the last piece start is size + 1, which ends the loop.
    while (start <= query.size()) {
        auto amp = query.find('&', start);
        if (amp == std::string::npos) amp = query.size();
        const std::string_view piece(query.data() + start, amp - start);
        start = amp + 1;
        const auto eq = piece.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = piece.substr(0, eq);
        float* target = nullptr;
        if (key == "zoom") target = &p.zoom;
        if (tile && key == "x") target = &p.x;
        if (tile && key == "y") target = &p.y;
        if (tile && key == "w") target = &p.w;
        if (tile && key == "h") target = &p.h;
        if (target == nullptr) continue;
        if (auto v = parse_float(piece.substr(eq + 1))) *target = *v;
    }
    return p;
}

// Walks the map itself, so the caller must hold the documents lock until the text is built.
std::string open_ids(const DocumentMap& docs) {
    std::string out = "[";
    bool first = true;
    for (const auto& [id, doc] : docs) {
        if (!first) out += ", ";
        first = false;
        // The key's debug form quotes and escapes the id the same way.
        const std::string quoted = key_debug(PageCacheKey{id, 0, ""});
        out += quoted.substr(1, quoted.find(", ") - 1);
    }
    return out + "]";
}

// Null when the lock was poisoned, which callers treat as having no cache. The pointer is good
// just as long as the guard lives.
PageImageCache* cache_guarded(std::optional<PoisonMutex<PageImageCache>::Guard>& guard) {
    return guard ? &**guard : nullptr;
}

// The encoding is no part of the key, so raw and deflated requests for the same picture share one
// cache entry.
struct Request {
    Route route;
    std::string id;
    std::int32_t page;
    Params params;
    PageCacheKey key;
    FrameEncoding encoding = FrameEncoding::Raw;
};

bool is_rgba(Route r) { return r == Route::RgbaPage || r == Route::RgbaTile; }
bool is_tile(Route r) { return r == Route::Tile || r == Route::RgbaTile; }

// A rectangle with a non-finite side or corner names no part of the page;
// MuPDF would draw it as a blank tile of the default size.
bool has_finite_rectangle(const Request& req) {
    if (!is_tile(req.route)) return true;
    const Params& p = req.params;
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.w) && std::isfinite(p.h);
}

// Pages and tiles of one kind share a cache, so with the same id and page it is the key's variant
// that has to tell them apart.
PoisonMutex<PageImageCache>& cache_of(AppState& state, Route r) {
    return is_rgba(r) ? state.rgba_cache : state.page_cache;
}

std::optional<SchemeResponse> answer_from_cache(AppState& state, const Request& req) {
    // The guard is held until the function returns, because hit points into the cache. Passing
    // *hit on takes a share in the bytes, so the answer outlives the entry.
    auto guard = cache_of(state, req.route).lock();
    PageImageCache* cache = cache_guarded(guard);
    if (cache == nullptr) return std::nullopt;
    const ImageBytes* hit = cache->get(req.key);
    // An entry that holds no bytes counts as a miss, so the picture is rendered again.
    if (hit == nullptr || !*hit) return std::nullopt;
    switch (req.route) {
        case Route::Page: say("Protocol: Cache HIT for " + key_debug(req.key)); break;
        case Route::RgbaPage: say("Protocol: RGBA Cache HIT for " + key_debug(req.key)); break;
        case Route::RgbaTile: say("Protocol: RGBA Tile Cache HIT"); break;
        case Route::Tile: break;
    }
    return is_rgba(req.route) ? build_rgba_response(*hit, req.encoding) : png_response(req.route, *hit, true);
}

// With a poisoned lock nothing is stored and the answer still goes out. No cache lock is held
// during a render, so two requests that miss together may both render and both store.
void store(AppState& state, Route route, const PageCacheKey& key, ImageBytes bytes) {
    if (auto cache = cache_of(state, route).lock()) (*cache)->put(key, std::move(bytes));
}

SchemeResponse serve_png(AppState& state, MuPdfDoc& doc, const Request& req, const std::string& uri) {
    const Params& p = req.params;
    auto png = req.route == Route::Page ? doc.render_page_png(req.page, p.zoom)
                                        : doc.render_tile_png(req.page, p.zoom, p.x, p.y, p.w, p.h);
    if (!png) {
        say_err((req.route == Route::Page ? "Protocol: Render error: " : "Protocol: Tile render error: ") +
                png.error().display());
        return common_404(uri);
    }
    if (req.route == Route::Page)
        say("Protocol: Rendering success. Returning " + std::to_string(png->size()) + " bytes.");
    else
        say("Protocol: Tile rendered " + std::to_string(saturating_i32(p.w)) + "x" +
            std::to_string(saturating_i32(p.h)) + " at zoom=" + shortest(p.zoom) + ", " + std::to_string(png->size()) +
            " bytes");
    // The vector moves into shared, constant bytes, which the cache and the answer then hold
    // together. The log line above has to come first, as it reads the size from png.
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(*png));
    store(state, req.route, req.key, bytes);
    return png_response(req.route, std::move(bytes), false);
}

SchemeResponse serve_rgba(AppState& state, MuPdfDoc& doc, const Request& req, const std::string& uri) {
    const Params& p = req.params;
    const bool page_route = req.route == Route::RgbaPage;
    // Checked before rendering so that a page outside 0 to page_count - 1 gets its own log line;
    // page 5 of a five-page document is already out.
    if (req.page < 0 || req.page >= doc.page_count()) {
        say_err(std::string(page_route ? "Protocol: RGBA page out of range: doc="
                                       : "Protocol: RGBA tile page out of range: doc=") +
                req.id + ", page=" + std::to_string(req.page) + ", page_count=" + std::to_string(doc.page_count()));
        return status_only(404);
    }
    auto image = page_route ? doc.render_page_rgba_behind(kRgbaFrameHeader, req.page, p.zoom)
                            : doc.render_tile_rgba_behind(kRgbaFrameHeader, req.page, p.zoom, p.x, p.y, p.w, p.h);
    if (!image) {
        const std::string text = image.error().display();
        say_err((page_route ? "Protocol: RGBA render error: " : "Protocol: RGBA tile render error: ") + text);
        // The match is on the error's wording, so a change to that text in the renderer would turn
        // the 413 into a 404.
        if (text.find("too large") != std::string::npos) return status_only(413);
        return common_404(uri);
    }
    // Taken now because the image is moved away when the frame is encoded. The pixels begin at
    // offset, behind the room kept for the frame header, so the byte counts logged below subtract
    // it.
    const std::string size =
        std::to_string(image->width) + "x" + std::to_string(image->height) + " at zoom=" + shortest(p.zoom);
    if (page_route)
        say("Protocol: RGBA page rendered " + size + ", stride=" + std::to_string(image->stride) + ", " +
            std::to_string(image->bytes.size() - image->offset) + " bytes");
    else
        say("Protocol: RGBA Tile rendered " + size + ", " + std::to_string(image->bytes.size() - image->offset) +
            " bytes");
    ImageBytes frame = encode_rgba_frame(std::move(*image));
    store(state, req.route, req.key, frame);
    return build_rgba_response(std::move(frame), req.encoding);
}

std::optional<Request> parse_request(const std::string& uri) {
    const SplitUri parts = split_uri(uri);
    say("Protocol: Raw URI: " + uri);
    say("Protocol: Parsed Path: " + parts.path);
    // An address given without a scheme may lack the leading slash, which both the route prefixes
    // and the segment positions count on.
    const std::string path = parts.path.front() == '/' ? parts.path : "/" + parts.path;
    say("Protocol: Normalized Path: " + path);

    const auto route = route_of(path);
    if (!route) {
        say("Protocol ERROR: Path does not start with /page/, /rgba/page/, or /rgba/tile/: '" + path + "'");
        return std::nullopt;
    }
    const auto segments = split_segments(path);
    // The id is segment 2 in "/page/a/3" and segment 3 in "/rgba/page/a/3", with the page number
    // right behind it. Segments after the page number are ignored.
    const std::size_t id_at = is_rgba(*route) ? 3 : 2;
    if (segments.size() < id_at + 2) {
        if (*route == Route::Page) say("Protocol: Invalid segment length: " + std::to_string(segments.size()));
        return std::nullopt;
    }
    const std::string& page_text = segments[id_at + 1];
    const auto page = parse_page(page_text);
    if (!page) {
        if (*route == Route::Page) say("Protocol: Invalid page number in path: " + page_text);
        return std::nullopt;
    }
    // The key is left blank here and filled at the end, because its variant needs the parsed
    // parameters.
    Request req{*route, segments[id_at], *page, read_params(parts.query, is_tile(*route)), {}};
    const Params& p = req.params;
    std::string variant;
    // Variants are made from the parsed numbers, not the query text, so "zoom=2", "zoom=2.0" and a
    // reordered query lead to the same key.
    switch (req.route) {
        case Route::Page: variant = page_variant(p.zoom); break;
        case Route::Tile: variant = tile_variant(p.x, p.y, p.w, p.h, p.zoom); break;
        case Route::RgbaPage: variant = rgba_page_variant(p.zoom); break;
        case Route::RgbaTile: variant = rgba_tile_variant(p.x, p.y, p.w, p.h, p.zoom); break;
    }
    req.key = PageCacheKey{req.id, req.page, std::move(variant)};
    return req;
}

// The request's document, shared, with the documents lock let go before the
// render; nothing (after the route's line) when it is not open.
std::optional<std::shared_ptr<MuPdfDoc>> find_for_request(AppState& state, const Request& req) {
    auto docs = state.documents.read();
    if (!docs) {
        say_err(std::string(req.route == Route::Page ? "Protocol: Failed to lock documents mutex: "
                                                     : "Protocol: Failed to lock documents: ") +
                "poisoned lock: another task failed inside");
        return std::nullopt;
    }
    auto it = (*docs)->find(req.id);
    if (it == (*docs)->end()) {
        if (req.route == Route::Page)
            say("Protocol: Document ID " + req.id + " NOT FOUND in state. Available keys: " + open_ids(**docs));
        if (req.route == Route::RgbaPage) say("Protocol: Document ID " + req.id + " not found");
        return std::nullopt;
    }
    // The share is copied while the read lock is still held. From then on the document stays alive
    // for the render even if it is taken out of the map.
    return it->second;
}

}  // namespace

FrameEncoding frame_encoding_accepted(const char* accept) {
    if (accept == nullptr) return FrameEncoding::Raw;
    const std::string_view wanted(kDeflatedRgbaType);
    for (std::string_view rest(accept); !rest.empty();) {
        const auto comma = rest.find(',');
        std::string_view item = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        item = item.substr(0, item.find(';'));
        while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
        while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
        if (item == wanted) return FrameEncoding::Deflated;
    }
    return FrameEncoding::Raw;
}

SchemeResponse handle_page_image_request(AppState& state, const std::string& uri, FrameEncoding encoding) {
    say("Protocol: ENTERING HANDLER for " + uri);
    auto req = parse_request(uri);
    if (!req) return common_404(uri);
    req->encoding = encoding;
    // Tested before the cache, so no such rectangle is looked up or stored. "x=nan" reads as a
    // number and ends here, while "x=abc" is not one and leaves x at 0.
    if (!has_finite_rectangle(*req)) {
        say("Protocol: Returning 400 for a tile rectangle that is not finite: " + uri);
        return status_only(400);
    }

    // A hit is answered without a look at the documents map or its lock.
    if (auto cached = answer_from_cache(state, *req)) return std::move(*cached);

    auto doc = find_for_request(state, *req);
    if (!doc) return common_404(uri);
    // The local doc keeps its share until the answer is built, so the reference handed on stays
    // valid throughout the render.
    return is_rgba(req->route) ? serve_rgba(state, **doc, *req, uri) : serve_png(state, **doc, *req, uri);
}

}  // namespace brev
