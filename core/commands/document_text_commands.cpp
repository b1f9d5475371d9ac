// Bodies arrive with their own module; until then each answers a clear failure.
#include "commands/document_commands.hpp"

namespace brev::commands {

CommandResult get_pdf_outline(CommandEnv&, std::string) { return not_yet_available("get_pdf_outline"); }
CommandResult extract_page_text(CommandEnv&, std::string, std::int32_t) { return not_yet_available("extract_page_text"); }
CommandResult extract_region_text(CommandEnv&, std::string, std::int32_t, float, float, float, float, float) { return not_yet_available("extract_region_text"); }
CommandResult search_page(CommandEnv&, std::string, std::int32_t, std::string) { return not_yet_available("search_page"); }
CommandResult search_document(CommandEnv&, std::string, std::string) { return not_yet_available("search_document"); }

}  // namespace brev::commands
