// Document ingestion into the text index, and snippet search over it.
#include "commands/ingestion_commands.hpp"

#include <iostream>

#include "ingestion_service/document_ingestion.hpp"
#include "ingestion_service/index_search.hpp"
#include "ingestion_service/scan_chars.hpp"
#include "ingestion_service/text_index.hpp"
#include "runtime/app_paths.hpp"

namespace brev::commands {

using ingestion::IngestionError;

namespace {

// The index record, and for each page read by recognition how far Tesseract
// trusted its words, on the page and line by line, so that the interface
// names such a page only from text worth a name.
Json answer_of(const ingestion::IngestionResult& result) {
    Json answer = ingestion::to_json(result);
    Json& pages = answer["pages"];
    for (std::size_t i = 0; i < result.pages.size(); ++i) {
        const ingestion::PageText& page = result.pages[i];
        if (!page.ocr_confidence) continue;
        pages[i]["ocr_confidence"] = *page.ocr_confidence;
        pages[i]["ocr_line_confidences"] = page.ocr_line_confidences;
    }
    return answer;
}

std::string ingest_key(const std::string& id) { return "ingest:" + id; }

}  // namespace

CommandResult ingest_file(CommandEnv& env, std::string id, std::string path) {
    BREV_TRY_VOID(ingestion::check_index_id(id));
    // OCR can run for minutes on the background lane; removing the document
    // from the project or closing the program stops it between pages.
    const CancelTicket ticket = env.runtime.cancels().start(ingest_key(id), env.arrival);
    ingestion::ExtractionConfig config = ingestion::default_extraction_config();
    config.stop = ticket.token();
    auto ran = env.runtime.run_blocking([&] { return ingestion::ingest_document(id, path, config); });
    if (!ran) return fail("ingestion join error: " + ran.error());
    auto& ingested = *ran;
    if (!ingested) {
        const IngestionError& e = ingested.error();
        if (e.kind == IngestionError::Kind::MissingFile) return fail("File not found: " + e.text);
        return fail("Extraction failed: " + e.text);
    }
    BREV_TRY(app_data, app_data_dir());
    const std::string text = ingestion::index_json_text(*ingested);
    BREV_TRY(stored, ingestion::store_index(*app_data, id, text));
    std::cout << "[Ingestion] Saved index to " << stored->string() << std::endl;
    // Without them a search recognises the scanned pages again, slowly.
    if (auto kept = ingestion::store_scan_chars(*app_data, id, path, *ingested); !kept)
        std::cerr << "[Ingestion] Characters of the scanned pages not kept: " << kept.error() << std::endl;
    return answer_of(*ingested);
}

CommandResult cancel_ingest(CommandEnv& env, std::string id) {
    BREV_TRY_VOID(ingestion::check_index_id(id));
    if (env.runtime.cancels().cancel(ingest_key(id), env.arrival))
        std::cout << "[Ingestion] Stopping the ingestion of " << id << std::endl;
    return Json(nullptr);
}

CommandResult search_index(CommandEnv&, std::string doc_id, std::uint32_t page_idx, std::string query) {
    BREV_TRY_VOID(ingestion::check_index_id(doc_id));
    BREV_TRY(app_data, app_data_dir());
    BREV_TRY(found, ingestion::search_stored_index(*app_data, doc_id, page_idx, query));
    return ingestion::to_json(*found);
}

}  // namespace brev::commands
