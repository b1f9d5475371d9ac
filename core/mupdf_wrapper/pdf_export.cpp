/*
 * Ties a new PDF and a source document into one export, and makes sure an overlay begun on an
 * output page is ended once. The output is created first because the source is opened through it,
 * into its context. A null overlay pointer marks a guard that has nothing left to end.
 */
#include "mupdf_wrapper/pdf_export.hpp"

#include <utility>

namespace brev {

// The moved-from guard is left with null, so its destructor does not end the overlay a second
// time.
ExportOverlay::ExportOverlay(ExportOverlay&& other) noexcept
    : overlay_{other.overlay_.ctx, std::exchange(other.overlay_.overlay, nullptr)} {}

ExportOverlay::~ExportOverlay() {
    if (overlay_.overlay != nullptr) mupdf_end_overlay(overlay_.ctx, overlay_.overlay);
}

// The pointer is cleared before the bridge call runs, so the destructor does nothing afterwards,
// even when the returned code reports a failure.
std::int32_t ExportOverlay::end() { return mupdf_end_overlay(overlay_.ctx, std::exchange(overlay_.overlay, nullptr)); }

AppResult<PdfExport> PdfExport::open(const std::string& source_path) {
    auto output = MuPdfDoc::create_pdf();
    if (!output) return fail(std::move(output).error());
    auto source = (*output)->open_sibling_doc(source_path);
    if (!source) return fail(std::move(source).error());
    return PdfExport(std::move(*output), std::move(*source));
}

AppResult<void> PdfExport::copy_pages(const std::vector<std::int32_t>& pages) {
    return output_->copy_pages(*source_, pages);
}

AppResult<ExportOverlay> PdfExport::begin_overlay(std::int32_t output_page) {
    auto begun = output_->begin_overlay(output_page);
    if (!begun) return fail(std::move(begun).error());
    return ExportOverlay(*begun);
}

}  // namespace brev
