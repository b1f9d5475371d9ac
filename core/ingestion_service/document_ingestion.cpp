/*
 * Turns one document file into an IngestionResult. ingest_document checks that the path exists,
 * times the extraction, and on success hands content and pages to assemble_pages, which fills in
 * the joined text and the byte range of each page. Start, outcome and duration go to standard
 * output, and a missing file is told apart from a failed extraction by the error's kind.
 */
#include "ingestion_service/document_ingestion.hpp"

#include <sys/stat.h>

#include <iostream>

namespace brev::ingestion {

std::string format_elapsed(std::chrono::nanoseconds elapsed) {
    // A negative duration counts as zero, since the cast to unsigned would turn it into a huge
    // number.
    const auto ns = static_cast<std::uint64_t>(elapsed.count() < 0 ? 0 : elapsed.count());
    struct Unit {
        std::uint64_t size;
        const char* name;
    };
    static const Unit kUnits[] = {{1000000000, "s"}, {1000000, "ms"}, {1000, "µs"}};
    for (const Unit& u : kUnits) {
        if (ns < u.size) continue;
        std::string text = std::to_string(ns / u.size);
        std::string fraction = std::to_string(ns % u.size);
        std::size_t digits = std::to_string(u.size).size() - 1;
        // The remainder lost its leading zeros, so they are put back up to the unit's width:
        // 1050000 ns leaves 50000, padded to 050000 and trimmed to 05, giving 1.05ms.
        fraction.insert(0, digits - fraction.size(), '0');
        while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
        if (!fraction.empty()) text += "." + fraction;
        return text + u.name;
    }
    return std::to_string(ns) + "ns";
}

void assemble_pages(IngestionResult& result, const std::string& content,
                    const std::optional<std::vector<ExtractedPage>>& pages) {
    if (!pages) {
        result.text = content;
        // Here the text stays exactly as extracted, with no line feed added at its end.
        result.pages = {PageText{0, content, 0, content.size()}};
        std::cout << "Ingestion: No per-page data, using single page fallback\n";
        return;
    }
    result.text.clear();
    result.pages.clear();
    for (const ExtractedPage& page : *pages) {
        const std::uint64_t start = result.text.size();
        result.text += page.content;
        // The line feed belongs to the page's range, so the next page starts exactly where this
        // one ends: pages "ab" and "c" get [0, 3) and [3, 5).
        result.text += '\n';
        result.pages.push_back({page.page_number - 1u, page.content, start, result.text.size(), page.ocr_confidence,
                                page.line_confidences, page.chars});
    }
    std::cout << "Ingestion: Built " << result.pages.size() << " pages with offset tracking\n";
}

Expected<IngestionResult, IngestionError> ingest_document(const std::string& doc_id, const std::string& path,
                                                          const ExtractionConfig& config) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return fail(IngestionError{IngestionError::Kind::MissingFile, valid_utf8(path)});

    std::cout << "Ingestion: Starting extraction for " << valid_utf8(path) << " with backend " << config.ocr_backend
              << '\n';
    const auto started = std::chrono::steady_clock::now();
    auto extraction = extract_document(path, config);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    if (!extraction) {
        std::cout << "Ingestion: Failed after " << format_elapsed(elapsed) << ": " << extraction.error() << '\n';
        return fail(IngestionError{IngestionError::Kind::Extraction, extraction.error()});
    }
    std::cout << "Ingestion: Extraction finished in " << format_elapsed(elapsed)
              << ". Content len: " << extraction->content.size() << '\n';

    IngestionResult result;
    result.doc_id = doc_id;
    result.metadata = std::move(extraction->metadata);
    assemble_pages(result, extraction->content, extraction->pages);
    // Without a total from the extraction the page records are counted, which gives 1 for the
    // single-page fallback.
    result.page_count =
        extraction->total_pages ? *extraction->total_pages : static_cast<std::uint32_t>(result.pages.size());
    return result;
}

}  // namespace brev::ingestion
