#pragma once
// One estimate report: finding the company logo, then compiling the PDF.
#include <memory>
#include <optional>
#include <string>

#include "common/app_error.hpp"
#include "estimate_engine/estimate_request.hpp"
#include "runtime/app_handle.hpp"

namespace brev::estimate {

// Larger logos are refused; exactly this many bytes pass.
inline constexpr std::size_t kMaxLogoBytes = 10'485'760;

struct ResolvedLogo {
    std::string name;  // always the engine's logo name
    std::shared_ptr<const std::string> bytes;
};

// The logo named by `company.logoPath` when it is a regular file inside the
// logo folder "estimate-assets" of the application data folder. Nothing when
// no path is given, nothing is there, or it is not a regular file.
AppResult<std::optional<ResolvedLogo>> resolve_estimate_logo(const AppHandle& app, const CompanyInfo& company);

// The report's PDF bytes; the body of the blocking job.
AppResult<std::string> compile_estimate_blocking(const EstimateData& estimate, const std::optional<ResolvedLogo>& logo);

}  // namespace brev::estimate
