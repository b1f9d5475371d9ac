// Bodies arrive with their own module; until then each answers a clear failure.
#include "commands/document_commands.hpp"

namespace brev::commands {

CommandResult open_file(CommandEnv&, std::string, std::string) { return not_yet_available("open_file"); }
CommandResult get_page_dimensions(CommandEnv&, std::string, std::int32_t) { return not_yet_available("get_page_dimensions"); }
CommandResult get_page_image_bytes(CommandEnv&, std::string, std::int32_t, float) { return not_yet_available("get_page_image_bytes"); }
CommandResult prefetch_pages(CommandEnv&, std::string, std::vector<std::int32_t>, float) { return not_yet_available("prefetch_pages"); }
CommandResult invalidate_pdf_cache(CommandEnv&, std::string) { return not_yet_available("invalidate_pdf_cache"); }

}  // namespace brev::commands
