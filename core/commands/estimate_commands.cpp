#include "commands/estimate_commands.hpp"

#include <filesystem>

#include "common/files.hpp"
#include "estimate_engine/estimate_report.hpp"

namespace brev::commands {
namespace {

// The path is taken as given, but a relative one would land wherever the
// process happens to run, and a NUL would silently cut the name short.
bool usable_save_path(const std::string& path) {
    return path.find('\0') == std::string::npos && std::filesystem::path(path).is_absolute();
}

}  // namespace

CommandResult generate_typst_estimate(CommandEnv& env, EstimateData data, std::string save_path) {
    if (!usable_save_path(save_path))
        return app_failure(AppError::internal("Failed to write PDF: the path must be absolute: " + save_path));
    if (auto special = refuse_special_file(save_path); !special)
        return app_failure(AppError::internal("Failed to write PDF: " + special.error()));

    auto logo = estimate::resolve_estimate_logo(env.app, data.company);
    if (!logo) return app_failure(logo.error());

    auto pdf = env.runtime.run_blocking([&data, &logo] { return estimate::compile_estimate_blocking(data, *logo); });
    if (!pdf) return app_failure(AppError::internal("estimate compile join error: " + pdf.error()));
    if (!*pdf) return app_failure(pdf->error());

    // Written beside the target and renamed, so a failed write never leaves a
    // partial file where a good report stood.
    if (auto written = write_file_atomic(save_path, **pdf); !written)
        return app_failure(AppError::internal("Failed to write PDF: " + written.error()));
    return Json(nullptr);
}

}  // namespace brev::commands
