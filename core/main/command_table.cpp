// The commands, listed once: name, where it runs, argument keys in reading
// order (file paths marked). Argument types come from each body's parameters.
#include "commands/app_commands.hpp"
#include "commands/autocount_commands.hpp"
#include "commands/document_commands.hpp"
#include "commands/estimate_commands.hpp"
#include "commands/export_commands.hpp"
#include "commands/ingestion_commands.hpp"
#include "commands/logo_commands.hpp"
#include "commands/markup_commands.hpp"
#include "commands/project_commands.hpp"
#include "commands/settings_commands.hpp"
#include "commands/template_commands.hpp"
#include "main/command_binding.hpp"

namespace brev {
namespace c = commands;

// Each line instantiates command() for one body and pairs the keys with the body's parameters
// after env by position, so the order here must match the signature. A missing or extra key stops
// the build, but two swapped keys of the same parameter type compile and hand the body swapped
// values. Keys are also read in this order, and reading stops at the first one that fails: for
// open_file a bad id is reported before path is looked at. A key may be left out of a call only
// when the ArgReader of its parameter type offers an absent value.
const std::vector<CommandEntry>& command_table() {
    // Built once, on the first call, and constant from then on, because find_command keeps
    // pointers to these entries and views of their names. A path_key on a parameter that is not
    // read as text throws std::logic_error during that build. The Runs value decides what a slow
    // body holds up: a Main body finishes before dispatch_command returns, while Task and
    // Background bodies are queued on separate lanes. As a Main command, cancel_ingest runs at
    // once instead of queueing behind an ingest_file job on the background lane.
    static const std::vector<CommandEntry> table = {
        command<&c::open_file>("open_file", Runs::Task, "id", path_key("path")),
        command<&c::get_page_dimensions>("get_page_dimensions", Runs::Task, "id", "pageIdx"),
        command<&c::get_pdf_outline>("get_pdf_outline", Runs::Task, "id"),
        command<&c::extract_page_text>("extract_page_text", Runs::Task, "id", "pageIdx"),
        command<&c::extract_region_text>("extract_region_text", Runs::Task, "id", "pageIdx", "x", "y", "width",
                                         "height", "zoom"),
        command<&c::search_page>("search_page", Runs::Task, "id", "pageIdx", "query"),
        command<&c::search_document>("search_document", Runs::Background, "id", "query"),
        command<&c::get_page_image_bytes>("get_page_image_bytes", Runs::Task, "id", "pageNumber", "zoom"),
        command<&c::prefetch_pages>("prefetch_pages", Runs::Background, "id", "pages", "zoom"),
        command<&c::invalidate_pdf_cache>("invalidate_pdf_cache", Runs::Task, "id"),
        command<&c::markup_add>("markup_add", Runs::Main, "markup"),
        command<&c::markup_update>("markup_update", Runs::Main, "pageId", "markupId", "markup"),
        command<&c::markup_delete>("markup_delete", Runs::Main, "pageId", "markupId"),
        command<&c::markup_clear>("markup_clear", Runs::Main),
        command<&c::markup_bulk_load>("markup_bulk_load", Runs::Main, "markups"),
        command<&c::markup_bulk_append>("markup_bulk_append", Runs::Main, "markups"),
        command<&c::get_all_markups>("get_all_markups", Runs::Main, "pageId"),
        command<&c::get_visible_markups>("get_visible_markups", Runs::Main, "pageId", "minX", "minY", "maxX", "maxY"),
        command<&c::get_markup_candidates>("get_markup_candidates", Runs::Main, "pageId", "x", "y", "radius"),
        command<&c::export_pdf>("export_pdf", Runs::Task, path_key("sourcePath"), path_key("outputPath"), "pageIndices",
                                "markups", "legend", "includeAreaLabels"),
        command<&c::detect_count_candidates>("detect_count_candidates", Runs::Task, "id", "pageIdx", "x", "y", "width",
                                             "height", "zoom", "minScore"),
        command<&c::load_project_file>("load_project_file", Runs::Task, path_key("path")),
        command<&c::save_project_file>("save_project_file", Runs::Task, path_key("path"), "data"),
        command<&c::load_project_bundle>("load_project_bundle", Runs::Task, path_key("path")),
        command<&c::save_project_bundle>("save_project_bundle", Runs::Task, path_key("path"), "data"),
        command<&c::generate_typst_estimate>("generate_typst_estimate", Runs::Task, "data", path_key("savePath")),
        command<&c::ingest_file>("ingest_file", Runs::Background, "id", path_key("path")),
        command<&c::cancel_ingest>("cancel_ingest", Runs::Main, "id"),
        command<&c::search_index>("search_index", Runs::Task, "docId", "pageIdx", "query"),
        command<&c::get_setting>("get_setting", Runs::Main, "key"),
        command<&c::set_setting>("set_setting", Runs::Main, "key", "value"),
        command<&c::delete_setting>("delete_setting", Runs::Main, "key"),
        command<&c::get_all_settings>("get_all_settings", Runs::Main),
        command<&c::import_company_logo>("import_company_logo", Runs::Task, path_key("sourcePath")),
        command<&c::delete_company_logo>("delete_company_logo", Runs::Main),
        command<&c::save_user_templates>("save_user_templates", Runs::Main, "templatesJson"),
        command<&c::load_user_templates>("load_user_templates", Runs::Main),
        command<&c::query_template_catalogue>("query_template_catalogue", Runs::Task),
        command<&c::take_pending_open_path>("take_pending_open_path", Runs::Main),
        command<&c::has_ocr_support>("has_ocr_support", Runs::Main),
        command<&c::diagnostic_log>("diagnostic_log", Runs::Main, "level", "message"),
    };
    // The reference stays good until the program's statics are destroyed, so a pointer to an entry
    // can be carried into a queued job, as dispatch_command does.
    return table;
}

}  // namespace brev
