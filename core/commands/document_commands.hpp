#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "commands/command_env.hpp"

namespace brev {
class MuPdfDoc;
}

namespace brev::commands {

// The handle under `id` for a command that reports the application error:
// StateLock when the documents lock is poisoned, DocumentNotFound when no
// document has that id.
AppResult<std::shared_ptr<MuPdfDoc>> document_of(CommandEnv& env, const std::string& id);

CommandResult open_file(CommandEnv& env, std::string id, std::string path);
CommandResult get_page_dimensions(CommandEnv& env, std::string id, std::int32_t page_idx);
CommandResult get_pdf_outline(CommandEnv& env, std::string id);
CommandResult extract_page_text(CommandEnv& env, std::string id, std::int32_t page_idx);
CommandResult extract_region_text(CommandEnv& env, std::string id, std::int32_t page_idx, float x, float y, float width,
                                  float height, float zoom);
CommandResult search_page(CommandEnv& env, std::string id, std::int32_t page_idx, std::string query);
CommandResult search_document(CommandEnv& env, std::string id, std::string query);
CommandResult get_page_image_bytes(CommandEnv& env, std::string id, std::int32_t page_number, float zoom);
CommandResult prefetch_pages(CommandEnv& env, std::string id, std::vector<std::int32_t> pages, float zoom);
CommandResult invalidate_pdf_cache(CommandEnv& env, std::string id);

}  // namespace brev::commands
