#pragma once
// The typesetting engine of estimate reports: the template over the embedded
// fonts, with the files the template may name (the company logo). Engines
// are immutable and shared by compilations running at once; each compilation
// lays out with Pango objects of its own.
#include <memory>
#include <string>
#include <vector>

#include "common/app_error.hpp"
#include "common/json_text.hpp"
#include "estimate_engine/layout.hpp"

namespace brev::estimate {

class EstimateEngine {
public:
    struct File {
        std::string name;
        std::shared_ptr<const std::string> bytes;
    };

    EstimateEngine() = default;
    explicit EstimateEngine(File file);

    // The file's bytes, or null when the engine holds no file of that name.
    const std::string* file(const std::string& name) const;

private:
    std::vector<File> files_;
};

using EngineRef = std::shared_ptr<const EstimateEngine>;

// The engine without a logo, built once per process.
EngineRef shared_estimate_world();

// The engine holding this logo, from the cache of the four most recently used
// logo engines or newly built. Fails only when the cache lock is poisoned.
AppResult<EngineRef> estimate_world_new(const std::string& file_name, std::shared_ptr<const std::string> bytes);

// "error: MESSAGE" or "warning: MESSAGE", with " (hint: FIRST HINT)".
std::vector<std::string> format_diagnostics(const layout::Diagnostics& diagnostics);

// The report's PDF bytes; failures are internal errors ("Typst compile
// failed: ...", "PDF generation failed: ...").
AppResult<std::string> compile_estimate_pdf(const EstimateEngine& engine, const Json& inputs);

}  // namespace brev::estimate
