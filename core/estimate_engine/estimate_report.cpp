/*
 * Finds the company logo on disk and runs the compilation of one report. The logo's path comes
 * with the estimate, so it is resolved to its real location and must lie in the logo folder before
 * its size is checked and its bytes are read. A logo that is absent gives an empty result and the
 * report goes on without it, whereas one that is misplaced, too large or unreadable gives an
 * error. The resolved name and bytes then decide which engine compiles the report.
 */
#include "estimate_engine/estimate_report.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "common/files.hpp"
#include "estimate_engine/estimate_engine.hpp"
#include "estimate_engine/estimate_inputs.hpp"

namespace brev::estimate {
namespace {

namespace fs = std::filesystem;

bool blank(const std::string& s) { return s.find_first_not_of(" \t\r\n\f\v") == std::string::npos; }

// Component by component, so "/a/logos-old" is not inside "/a/logos".
bool inside(const fs::path& path, const fs::path& folder) {
    // The paths are compared as written, so both must be canonical: "/a/logos/../x.png" would
    // otherwise count as inside "/a/logos". The folder itself also passes, as all its components
    // match.
    auto [f, p] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return f == folder.end();
}

}  // namespace

AppResult<std::optional<ResolvedLogo>> resolve_estimate_logo(const AppHandle& app, const CompanyInfo& company) {
    using None = std::optional<ResolvedLogo>;
    if (!company.logo_path || blank(*company.logo_path)) return None{};
    const fs::path path(*company.logo_path);
    std::error_code ec;
    // A path whose status cannot be read is treated like a missing file, so it gives no logo
    // rather than an error.
    if (const auto found = fs::status(path, ec); ec || !fs::exists(found)) return None{};

    auto data_dir = app.app_data_dir();
    if (!data_dir) return fail(AppError::internal("Failed to get app data dir: " + data_dir.error()));
    const fs::path folder = *data_dir / "estimate-assets";
    // The folder has to exist before the next step, because canonical fails on a path that does
    // not.
    if (!fs::exists(folder, ec)) {
        fs::create_directories(folder, ec);
        if (ec) return fail(AppError::internal("Failed to create logo directory: " + ec.message()));
    }
    const fs::path canonical_folder = fs::canonical(folder, ec);
    if (ec) return fail(AppError::internal("Failed to resolve logo directory: " + ec.message()));
    // Symbolic links and ".." are resolved here, so a link in the logo folder that leads elsewhere
    // is judged by its target. The later steps use this path, not the one given.
    const fs::path canonical_path = fs::canonical(path, ec);
    if (ec) return fail(AppError::internal("Failed to resolve logo path: " + ec.message()));
    if (!inside(canonical_path, canonical_folder))
        return fail(AppError::invalid_path("Company logo must be stored inside the app data logo directory."));

    const fs::file_status status = fs::status(canonical_path, ec);
    if (ec) return fail(AppError::internal("Failed to inspect company logo: " + ec.message()));
    // A directory, the logo folder itself included, gets past the inside check and ends here as no
    // logo.
    if (!fs::is_regular_file(status)) return None{};
    const auto size = fs::file_size(canonical_path, ec);
    if (ec) return fail(AppError::internal("Failed to inspect company logo: " + ec.message()));
    if (size > kMaxLogoBytes) return fail(AppError::validation("Company logo must be smaller than 10 MB."));

    // Bounded, so a file that grew since the size check cannot pass the limit.
    auto read = read_file_bounded(canonical_path, kMaxLogoBytes);
    if (!read) return fail(AppError::internal("Failed to read company logo: " + read.error()));
    if (read->truncated) return fail(AppError::validation("Company logo must be smaller than 10 MB."));
    return None{ResolvedLogo{kLogoFileName, std::make_shared<const std::string>(std::move(read->bytes))}};
}

AppResult<std::string> compile_estimate_blocking(const EstimateData& estimate,
                                                 const std::optional<ResolvedLogo>& logo) {
    // The inputs name the logo only when one was resolved, and that is the name under which the
    // engine below holds the bytes.
    const Json inputs = estimate_inputs(estimate, logo ? std::optional<std::string>(logo->name) : std::nullopt);
    if (!logo) return compile_estimate_pdf(*shared_estimate_world(), inputs);
    BREV_TRY(engine, estimate_world_new(logo->name, logo->bytes));
    return compile_estimate_pdf(**engine, inputs);
}

}  // namespace brev::estimate
