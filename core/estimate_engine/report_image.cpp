#include "estimate_engine/report_image.hpp"

#include <cairo.h>
#include <png.h>

#include <cstdlib>
#include <cstring>

#include "estimate_engine/jpeg_decode.h"

namespace brev::estimate {
namespace {

bool starts_with(const std::string& bytes, const char* magic, std::size_t n) {
    return bytes.size() >= n && std::memcmp(bytes.data(), magic, n) == 0;
}

Expected<cairo_surface_t*, std::string> decode_png(const std::string& bytes) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        return fail(std::string("invalid PNG: ") + image.message);
    if (image.width == 0 || image.height == 0 || image.width > kMaxImageSide || image.height > kMaxImageSide ||
        static_cast<unsigned long long>(image.width) * image.height > kMaxImagePixels) {
        png_image_free(&image);
        return fail("image of " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                    " pixels is larger than allowed");
    }
    // Cairo's ARGB32 is premultiplied BGRA in memory on little-endian machines.
    image.format = PNG_FORMAT_BGRA;
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(image.width), static_cast<int>(image.height));
    if (const cairo_status_t status = cairo_surface_status(surface); status != CAIRO_STATUS_SUCCESS) {
        png_image_free(&image);
        cairo_surface_destroy(surface);
        return fail(std::string(cairo_status_to_string(status)));
    }
    unsigned char* pixels = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    cairo_surface_flush(surface);
    if (!png_image_finish_read(&image, nullptr, pixels, stride, nullptr)) {
        std::string cause = std::string("invalid PNG: ") + image.message;
        png_image_free(&image);
        cairo_surface_destroy(surface);
        return fail(std::move(cause));
    }
    for (unsigned y = 0; y < image.height; ++y) {
        unsigned char* p = pixels + static_cast<std::size_t>(y) * stride;
        for (unsigned x = 0; x < image.width; ++x, p += 4) {
            const unsigned a = p[3];
            if (a == 255) continue;
            p[0] = static_cast<unsigned char>((p[0] * a + 127) / 255);
            p[1] = static_cast<unsigned char>((p[1] * a + 127) / 255);
            p[2] = static_cast<unsigned char>((p[2] * a + 127) / 255);
        }
    }
    cairo_surface_mark_dirty(surface);
    return surface;
}

Expected<cairo_surface_t*, std::string> decode_jpeg(const std::string& bytes) {
    char err[256] = {0};
    cairo_surface_t* surface = brev_decode_jpeg(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                                                kMaxImageSide, kMaxImagePixels, err, sizeof err);
    if (!surface) return fail(std::string(err));
    auto* copy = static_cast<unsigned char*>(std::malloc(bytes.size()));
    if (copy) {
        std::memcpy(copy, bytes.data(), bytes.size());
        cairo_surface_set_mime_data(surface, CAIRO_MIME_TYPE_JPEG, copy, bytes.size(), std::free, copy);
    }
    return surface;
}

}  // namespace

Expected<cairo_surface_t*, std::string> decode_report_image(const std::string& bytes) {
    if (starts_with(bytes, "\x89PNG\r\n\x1a\n", 8)) return decode_png(bytes);
    if (starts_with(bytes, "\xFF\xD8\xFF", 3)) return decode_jpeg(bytes);
    return fail(std::string("unknown image format (PNG and JPEG are supported)"));
}

}  // namespace brev::estimate
