/*
 * Writes small source plans with Cairo and turns PDF pages and PNG bytes into the same Pixels
 * form, so tests can compare them by coordinate. Both decoders end in tightly packed rows of four
 * bytes per pixel, which Pixels::at relies on. Failures to write, open, render or decode are
 * thrown as runtime_error.
 */
#include "support/export_fixtures.hpp"

#include <cairo-pdf.h>
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>

#include "mupdf_wrapper/mupdf_doc.hpp"

namespace brev::testing {

// Pages 0 to 3 give 30, 90, 150 and 210; page 4 would be 270, which the cast wraps to 14.
std::uint8_t page_marker_grey(int page) { return static_cast<std::uint8_t>(30 + 60 * page); }

void write_plan_pdf(const std::filesystem::path& path, int pages, double width, double height) {
    cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), width, height);
    cairo_t* cr = cairo_create(surface);
    for (int i = 0; i < pages; ++i) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        const double g = page_marker_grey(i) / 255.0;
        cairo_set_source_rgb(cr, g, g, g);
        cairo_rectangle(cr, 0, 0, 20, 20);
        cairo_fill(cr);
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    // Finishing writes out the rest of the file, so the status read next also covers errors from
    // that last step. It has to be read before the surface is destroyed.
    cairo_surface_finish(surface);
    const cairo_status_t st = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (st != CAIRO_STATUS_SUCCESS) throw std::runtime_error(std::string("fixture PDF: ") + cairo_status_to_string(st));
}

// No bounds check: x and y must lie inside the image. With width 10, pixel (3, 2) starts at byte
// (20 + 3) * 4 = 92.
std::array<std::uint8_t, 4> Pixels::at(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
}

// The channels must average below 200, so a marker of grey 150 counts and one of 210 does not.
// Alpha is ignored: a fully transparent pixel from decode_png, stored as 0, 0, 0, counts as inked.
bool Pixels::inked(int x, int y) const {
    const auto p = at(x, y);
    return p[0] + p[1] + p[2] < 3 * 200;
}

Pixels render_pdf_page(const std::filesystem::path& path, int page, float zoom) {
    auto doc = MuPdfDoc::open(path.string());
    if (!doc) throw std::runtime_error("open " + path.string() + ": " + doc.error().display());
    auto image = (*doc)->render_page_rgba(page, zoom);
    if (!image) throw std::runtime_error("render: " + image.error().display());
    Pixels out;
    out.width = static_cast<int>(image->width);
    out.height = static_cast<int>(image->height);
    out.rgba.resize(static_cast<std::size_t>(out.width) * out.height * 4);
    // Copied row by row because the stride may exceed width * 4; the padding is left out.
    for (int y = 0; y < out.height; ++y)
        std::copy_n(image->pixels.data() + static_cast<std::size_t>(y) * image->stride, out.width * 4,
                    out.rgba.data() + static_cast<std::size_t>(y) * out.width * 4);
    return out;
}

int pdf_page_count(const std::filesystem::path& path) {
    auto doc = MuPdfDoc::open(path.string());
    if (!doc) throw std::runtime_error("open " + path.string() + ": " + doc.error().display());
    return (*doc)->page_count();
}

namespace {
struct PngSource {
    const std::vector<std::uint8_t>* bytes;
    std::size_t at = 0;
};
// Cairo expects exactly `length` bytes per call, so a request past the end is an error, not a
// short read. Truncated data thus reaches decode_png as a failed surface status.
cairo_status_t read_png(void* closure, unsigned char* data, unsigned int length) {
    auto* s = static_cast<PngSource*>(closure);
    if (s->at + length > s->bytes->size()) return CAIRO_STATUS_READ_ERROR;
    std::copy_n(s->bytes->data() + s->at, length, data);
    s->at += length;
    return CAIRO_STATUS_SUCCESS;
}
}  // namespace

Pixels decode_png(const std::vector<std::uint8_t>& png) {
    PngSource source{&png};
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
        cairo_image_surface_create_from_png_stream(&read_png, &source), &cairo_surface_destroy);
    // Cairo reports failure through an error surface, not a null pointer, hence the status check.
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) throw std::runtime_error("not a PNG");
    cairo_surface_flush(surface.get());
    Pixels out;
    out.width = cairo_image_surface_get_width(surface.get());
    out.height = cairo_image_surface_get_height(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    const cairo_format_t format = cairo_image_surface_get_format(surface.get());
    out.rgba.resize(static_cast<std::size_t>(out.width) * out.height * 4);
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            std::uint32_t px;
            // Cairo stores a pixel as one native-endian 32-bit value with alpha on top, so reading
            // it whole lets the shifts below work in either byte order.
            std::memcpy(&px, data + static_cast<std::size_t>(y) * stride + x * 4, 4);
            std::uint8_t a = format == CAIRO_FORMAT_ARGB32 ? px >> 24 : 255;
            // Undoes Cairo's premultiplied alpha, rounding to nearest: c = 64 at a = 128 gives
            // (16320 + 64) / 128 = 128. Zero alpha is handled apart to avoid dividing by it.
            auto un = [a](std::uint32_t c) { return static_cast<std::uint8_t>(a == 0 ? 0 : (c * 255 + a / 2) / a); };
            std::uint8_t* o = out.rgba.data() + (static_cast<std::size_t>(y) * out.width + x) * 4;
            o[0] = un((px >> 16) & 0xFF);
            o[1] = un((px >> 8) & 0xFF);
            o[2] = un(px & 0xFF);
            o[3] = a;
        }
    }
    return out;
}

Json markup_json(const std::string& id, const std::string& type,
                 const std::vector<std::vector<std::array<double, 2>>>& paths, Json properties) {
    // Starting from an explicit array makes an empty list of paths come out as [] and not null.
    Json p = Json::array();
    for (const auto& path : paths) {
        Json pts = Json::array();
        for (const auto& [x, y] : path) pts.push_back({{"x", x}, {"y", y}});
        p.push_back(std::move(pts));
    }
    return {{"id", id}, {"type", type}, {"paths", std::move(p)}, {"properties", std::move(properties)}};
}

}  // namespace brev::testing
