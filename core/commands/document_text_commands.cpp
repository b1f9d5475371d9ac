// Outline, page text, region text and search of the open documents.
#include <cmath>
#include <iostream>
#include <sstream>

#include "commands/document_commands.hpp"
#include "ingestion_service/scan_chars.hpp"
#include "mupdf_wrapper/mupdf_doc.hpp"
#include "runtime/app_paths.hpp"

namespace brev::commands {
namespace {

constexpr const char* kPoisoned = "poisoned lock: another task failed inside";
constexpr float kInterfaceScale = 3.0f;
constexpr std::size_t kLoggedOutlineEntries = 5;
// Searches are one family: a search for another query replaces every older one.
constexpr const char* kSearchKey = "search";
constexpr const char* kSearchReplaced = "Search stopped: a newer search replaced it";

// The handle under `id` for the commands that answer plain texts.
Expected<std::shared_ptr<MuPdfDoc>, std::string> plain_document_of(CommandEnv& env, const std::string& id) {
    auto found = env.state.find_document(id);
    if (found) return std::move(*found);
    if (found.error() == LookupFailure::Poisoned) return fail(std::string(kPoisoned));
    return fail(std::string("Document not found"));
}

// Untrusted text on a single diagnostic line: control characters escaped.
std::string loggable(std::string_view text) {
    const std::string quoted = json_quote(text);
    return quoted.substr(1, quoted.size() - 2);
}

// Fixed decimals; non-finite values as "NaN", "inf" and "-inf".
std::string fixed(float v, int decimals) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    return format_fixed(v, decimals);
}

// Shortest form, without ".0" on whole values (3, 2.5).
std::string shortest(float v) {
    if (!std::isfinite(v)) return fixed(v, 0);
    std::string s = format_f32(v);
    if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
    return s;
}

// At most `limit` bytes, cut back to a character boundary.
std::string prefix_bytes(const std::string& s, std::size_t limit) {
    if (s.size() <= limit) return s;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
    return s.substr(0, end);
}

std::string rule(const char* left, const char* fill, const char* right) {
    std::string line = left;
    for (int i = 0; i < 58; ++i) line += fill;
    return line + right + "\n";
}

struct TargetRegion {
    float x, y, width, height;
};

// The framed rectangle in PDF points, grown by 30 points to the left and 10
// above and below; x and y never below 0.
TargetRegion target_region(float x, float y, float width, float height, float zoom) {
    TargetRegion t{x / zoom - 30.0f, y / zoom - 10.0f, width / zoom + 30.0f, height / zoom + 20.0f};
    if (std::isnan(t.x) || t.x < 0) t.x = 0;
    if (std::isnan(t.y) || t.y < 0) t.y = 0;
    return t;
}

// Hits moved from page space to interface pixels from the page origin.
void to_interface(std::vector<Quad>& hits, const PageBounds& b) {
    auto move = [&](std::array<float, 2>& p) {
        p[0] = (p[0] - b.x0) * kInterfaceScale;
        p[1] = (p[1] - b.y0) * kInterfaceScale;
    };
    for (Quad& q : hits) {
        move(q.ul);
        move(q.ur);
        move(q.lr);
        move(q.ll);
    }
}

Json quads_json(const std::vector<Quad>& hits) {
    Json out = Json::array();
    out.get_ref<Json::array_t&>().reserve(hits.size());
    for (const Quad& q : hits) out.push_back(to_json(q));
    return out;
}

// Scanned pages are read from what ingestion kept of the document; until it
// has, a page is recognised, and the windows are told how far that has come.
void read_scans_of(CommandEnv& env, const std::string& id, const MuPdfDoc& doc, ScanSearch& scan) {
    if (auto app_data = app_data_dir(); app_data && ingestion::check_index_id(id))
        scan.ingested = [folder = *app_data, id, fd = doc.source_fd()](std::int32_t page) {
            return ingestion::load_scan_chars(folder, id, fd, static_cast<std::uint32_t>(page));
        };
    scan.progress = [&env, id](std::int32_t page, int percent) {
        env.app.emit("search-reading-page", Json{{"id", id}, {"pageIdx", page}, {"progress", percent}});
    };
}

}  // namespace

CommandResult get_pdf_outline(CommandEnv& env, std::string id) {
    std::cout << "[Outline] get_pdf_outline called for id=" << loggable(id) << std::endl;
    BREV_TRY(doc, plain_document_of(env, id));
    std::cout << "[Outline] Document found, calling get_outline..." << std::endl;
    auto outline = (*doc)->get_outline();
    if (!outline) {
        const std::string text = outline.error().display();
        std::cout << "[Outline] get_outline error: " << text << std::endl;
        return fail(text);
    }
    std::cout << "[Outline] Received " << outline->size() << " outline entries" << std::endl;
    for (std::size_t i = 0; i < outline->size() && i < kLoggedOutlineEntries; ++i) {
        const OutlineEntry& e = (*outline)[i];
        std::cout << "[Outline] Entry[" << i << "]: title='" << loggable(e.title)
                  << "', page_idx=" << (e.page_idx ? "Some(" + std::to_string(*e.page_idx) + ")" : std::string("None"))
                  << std::endl;
    }
    Json out = Json::array();
    for (const OutlineEntry& e : *outline) out.push_back(to_json(e));
    return out;
}

CommandResult extract_page_text(CommandEnv& env, std::string id, std::int32_t page_idx) {
    auto doc = document_of(env, id);
    if (!doc) return app_failure(doc.error());
    return answer((*doc)->page_text(page_idx));
}

CommandResult extract_region_text(CommandEnv& env, std::string id, std::int32_t page_idx, float x, float y, float width,
                                  float height, float zoom) {
    const std::string thin = rule("╠", "─", "╣");
    std::ostringstream head;
    head << "\n"
         << rule("╔", "═", "╗") << "║           EXTRACT REGION TEXT - DEBUG LOG                ║\n"
         << rule("╠", "═", "╣") << "║ Document ID: " << loggable(prefix_bytes(id, 20)) << "...\n"
         << "║ Page Index: " << page_idx << "\n"
         << thin << "║ FRONTEND COORDS (pixels at zoom=" << shortest(zoom) << "x):\n"
         << "║   x=" << fixed(x, 1) << ", y=" << fixed(y, 1) << ", w=" << fixed(width, 1) << ", h=" << fixed(height, 1)
         << "\n";
    std::cout << head.str() << std::flush;

    BREV_TRY(found, plain_document_of(env, id));
    MuPdfDoc& doc = **found;
    auto bounds = doc.page_bounds(page_idx);
    if (!bounds) return fail(bounds.error().display());

    const TargetRegion t = target_region(x, y, width, height, zoom);
    std::ostringstream middle;
    middle << thin << "║ PAGE BOUNDS (PDF pts): (" << fixed(bounds->x0, 1) << ", " << fixed(bounds->y0, 1) << ") to ("
           << fixed(bounds->x1, 1) << ", " << fixed(bounds->y1, 1) << ")\n"
           << "║ Page size: " << fixed(bounds->x1 - bounds->x0, 0) << "x" << fixed(bounds->y1 - bounds->y0, 0)
           << " pts\n"
           << thin << "║ COORDINATE TRANSFORM: frontend/zoom = PDF\n"
           << "║   " << fixed(x, 1) << "/" << shortest(zoom) << " = " << fixed(t.x, 2) << " (pdf_x)\n"
           << "║   " << fixed(y, 1) << "/" << shortest(zoom) << " = " << fixed(t.y, 2) << " (pdf_y)\n"
           << thin << "║ TARGET REGION (PDF pts): x=" << fixed(t.x, 1) << " y=" << fixed(t.y, 1)
           << " w=" << fixed(t.width, 1) << " h=" << fixed(t.height, 1) << "\n"
           << "║ Region box: (" << fixed(t.x, 1) << ", " << fixed(t.y, 1) << ") to (" << fixed(t.x + t.width, 1) << ", "
           << fixed(t.y + t.height, 1) << ")\n"
           << rule("╚", "═", "╝");
    std::cout << middle.str() << std::flush;

    auto text = doc.extract_text_in_region(page_idx, t.x, t.y, t.width, t.height);
    if (!text) return fail(text.error().display());
    std::cout << "  └─ FINAL RESULT: \"" << loggable(*text) << "\"\n\n" << std::flush;
    return Json(*text);
}

CommandResult search_page(CommandEnv& env, std::string id, std::int32_t page_idx, std::string query) {
    const CancelTicket ticket = env.runtime.cancels().replace(kSearchKey, query, env.arrival);
    auto doc = document_of(env, id);
    if (!doc) return app_failure(doc.error());
    // Queued behind other work and replaced meanwhile: nobody waits for it.
    if (ticket.stopped()) return fail(std::string(kSearchReplaced));
    ScanSearch scan;
    read_scans_of(env, id, **doc, scan);
    auto hits = (*doc)->search_page_text(page_idx, query, &scan);
    if (!hits) return app_failure(AppError::pdf_operation(hits.error().display()));
    auto bounds = (*doc)->page_bounds(page_idx);
    if (!bounds) return app_failure(AppError::pdf_operation(bounds.error().display()));
    to_interface(*hits, *bounds);
    return quads_json(*hits);
}

CommandResult search_document(CommandEnv& env, std::string id, std::string query) {
    const CancelTicket ticket = env.runtime.cancels().replace(kSearchKey, query, env.arrival);
    auto found = document_of(env, id);
    if (!found) return app_failure(found.error());
    MuPdfDoc& doc = **found;
    Json pages = Json::array();
    ScanSearch scan;  // scanned pages share one engine
    read_scans_of(env, id, doc, scan);
    for (std::int32_t page = 0; page < doc.page_count(); ++page) {
        // A scanned page takes seconds: a newer query or close stops here.
        if (ticket.stopped()) return fail(std::string(kSearchReplaced));
        auto hits = doc.search_page_text(page, query, &scan);
        if (!hits) return app_failure(hits.error());
        if (hits->empty()) continue;
        // A page whose bounds cannot be read is left out.
        auto bounds = doc.page_bounds(page);
        if (!bounds) continue;
        to_interface(*hits, *bounds);
        pages.push_back(Json{{"page_idx", page}, {"hits", quads_json(*hits)}});
    }
    return pages;
}

}  // namespace brev::commands
