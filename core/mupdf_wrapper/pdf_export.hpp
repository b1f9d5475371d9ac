#pragma once
// An export's two documents: the source and the new PDF its pages are copied
// into, on one context. Whatever takes both locks takes the source's first,
// so two tasks on the same pair can never hold one each while waiting for the
// other.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mupdf_wrapper/mupdf_doc.hpp"

namespace brev {

// The overlay on one page of the output, ended exactly once: by end() or,
// when the export stops half-way, when it is dropped.
class ExportOverlay {
public:
    explicit ExportOverlay(PdfOverlay overlay) : overlay_(overlay) {}
    ExportOverlay(ExportOverlay&& other) noexcept;
    ExportOverlay& operator=(ExportOverlay&&) = delete;
    ~ExportOverlay();

    const PdfOverlay& drawing() const { return overlay_; }
    // The bridge's code: 0 once the overlay joined the page.
    std::int32_t end();

private:
    PdfOverlay overlay_;
};

class PdfExport {
public:
    // A new PDF and the source opened into its context.
    static AppResult<PdfExport> open(const std::string& source_path);

    // Appends the listed source pages to the output, in order.
    AppResult<void> copy_pages(const std::vector<std::int32_t>& pages);
    AppResult<PageBounds> page_bounds(std::int32_t output_page) { return output_->page_bounds(output_page); }
    AppResult<ExportOverlay> begin_overlay(std::int32_t output_page);
    AppResult<void> save(const std::string& path) { return output_->save_pdf(path); }

private:
    PdfExport(std::unique_ptr<MuPdfDoc> output, std::unique_ptr<MuPdfDoc> source)
        : output_(std::move(output)), source_(std::move(source)) {}

    std::unique_ptr<MuPdfDoc> output_;
    // Opened into the output's context, so it is declared last and dropped first.
    std::unique_ptr<MuPdfDoc> source_;
};

}  // namespace brev
