/*
 * Turns estimate inputs into PDF bytes and keeps the engines that supply the template's files. A
 * compilation builds the report, paginates it and exports it, stopping at the first stage that
 * fails and folding that stage's diagnostics into one error text. Engines come either from a
 * process-wide instance without files or from a small cache keyed by the logo's content. Both are
 * handed out as shared pointers to const, so an engine dropped from the cache lives on for a
 * compilation still using it.
 */
#include "estimate_engine/estimate_engine.hpp"

#include <functional>
#include <string_view>

#include "common/lru_cache.hpp"
#include "common/poison_lock.hpp"
#include "estimate_engine/estimate_fonts.hpp"
#include "estimate_engine/report_template.hpp"

namespace brev::estimate {
namespace {

constexpr std::size_t kLogoEngines = 4;

// Length and hash stand in for the logo's bytes and do not identify them for certain, so a hit
// still has to be compared with the real bytes.
struct LogoKey {
    std::size_t length;
    std::size_t hash;
    bool operator==(const LogoKey&) const = default;
};

struct LogoKeyHash {
    std::size_t operator()(const LogoKey& k) const { return k.hash ^ (k.length * 0x9E3779B97F4A7C15ull); }
};

using LogoCache = LruCache<LogoKey, EngineRef, LogoKeyHash>;

PoisonMutex<LogoCache>& logo_cache() {
    static PoisonMutex<LogoCache> cache(kLogoEngines);
    return cache;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines) {
        // The separator goes in only once there is text, so "a" and "b" give "a | b" with nothing
        // before or after.
        if (!out.empty()) out += " | ";
        out += line;
    }
    return out;
}

std::string compile_failure(const layout::Diagnostics& diagnostics) {
    if (diagnostics.empty()) return "Typst compile failed: no diagnostics returned";
    return "Typst compile failed: " + joined(format_diagnostics(diagnostics));
}

}  // namespace

EstimateEngine::EstimateEngine(File file) { files_.push_back(std::move(file)); }

// The pointer refers to bytes owned through the engine, so it must not be used after the last
// reference to them is gone.
const std::string* EstimateEngine::file(const std::string& name) const {
    for (const auto& f : files_)
        if (f.name == name) return f.bytes.get();
    return nullptr;
}

EngineRef shared_estimate_world() {
    static const EngineRef engine = [] {
        (void)load_estimate_fonts();  // parsed once; a failure is reported by each compilation
        return std::make_shared<const EstimateEngine>();
    }();
    return engine;
}

AppResult<EngineRef> estimate_world_new(const std::string& file_name, std::shared_ptr<const std::string> bytes) {
    const LogoKey key{bytes->size(), std::hash<std::string_view>{}(*bytes)};
    // The guard lives until the function returns, so the lookup, the build and the insertion are
    // one step, and two callers with the same new logo do not both build an engine.
    auto cache = logo_cache().lock();
    if (!cache) return fail(AppError::state_lock());
    if (const EngineRef* hit = (*cache)->get(key)) {
        // Equal keys with different bytes must never print another logo.
        const std::string* held = (*hit)->file(file_name);
        // The key leaves out the file name, so an engine holding the same bytes under another name
        // gives null here and a new engine is built, as it is when the bytes differ.
        if (held && *held == *bytes) return *hit;
    }
    (void)load_estimate_fonts();
    // `bytes` is moved away here, so the key and the comparison above must be done with it first.
    auto engine = std::make_shared<const EstimateEngine>(EstimateEngine::File{file_name, std::move(bytes)});
    (*cache)->put(key, engine);
    return EngineRef(engine);
}

std::vector<std::string> format_diagnostics(const layout::Diagnostics& diagnostics) {
    std::vector<std::string> lines;
    for (const auto& d : diagnostics) {
        std::string line = d.severity == layout::Diagnostic::Severity::Error ? "error: " : "warning: ";
        line += d.message;
        if (!d.hints.empty()) line += " (hint: " + d.hints.front() + ")";
        lines.push_back(std::move(line));
    }
    return lines;
}

AppResult<std::string> compile_estimate_pdf(const EstimateEngine& engine, const Json& inputs) {
    auto context = layout::LayoutContext::create();
    if (!context) return fail(AppError::internal("Typst compile failed: " + context.error()));

    auto document = build_estimate_report(inputs, [&engine](const std::string& name) { return engine.file(name); });
    if (!document) return fail(AppError::internal(compile_failure(document.error())));
    // Pages are laid out before the export, and a pagination failure is reported in the same form
    // as a failure to build the report.
    if (auto pages = document->paginate(*context); !pages)
        return fail(AppError::internal(compile_failure(pages.error())));

    auto pdf = document->export_pdf();
    if (!pdf) return fail(AppError::internal("PDF generation failed: " + joined(format_diagnostics(pdf.error()))));
    return std::move(*pdf);
}

}  // namespace brev::estimate
