#include "commands/app_commands.hpp"

namespace brev::commands {

CommandResult take_pending_open_path(CommandEnv& env) {
    auto path = env.state.take_pending_open_path();
    if (!path) return Json(nullptr);
    return Json(std::move(*path));
}

// Text recognition is always built in; the OCR engine is not consulted.
CommandResult has_ocr_support(CommandEnv&) { return Json(true); }

// Accepted and dropped: the interface's diagnostics are not written anywhere.
CommandResult diagnostic_log(CommandEnv&, std::string, std::string) { return Json(nullptr); }

}  // namespace brev::commands
