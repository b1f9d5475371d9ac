#include "estimate_engine/report_image.hpp"

#include <cairo.h>
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "estimate_engine/jpeg_decode.h"

namespace brev::estimate {
namespace {

bool starts_with(const std::string& bytes, const char* magic, std::size_t n) {
    return bytes.size() >= n && std::memcmp(bytes.data(), magic, n) == 0;
}

Expected<void, std::string> check_size(unsigned width, unsigned height) {
    if (width == 0 || height == 0 || width > kMaxImageSide || height > kMaxImageSide ||
        static_cast<unsigned long long>(width) * height > kMaxImagePixels)
        return fail("image of " + std::to_string(width) + " x " + std::to_string(height) +
                    " pixels is larger than allowed");
    return {};
}

Expected<cairo_surface_t*, std::string> new_surface(unsigned width, unsigned height) {
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height));
    if (const cairo_status_t status = cairo_surface_status(surface); status != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return fail(std::string(cairo_status_to_string(status)));
    }
    cairo_surface_flush(surface);
    return surface;
}

// Cairo's ARGB32 is premultiplied BGRA in memory on little-endian machines.
void premultiply(cairo_surface_t* surface) {
    unsigned char* pixels = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    for (int y = 0; y < height; ++y) {
        unsigned char* p = pixels + static_cast<std::size_t>(y) * stride;
        for (int x = 0; x < width; ++x, p += 4) {
            const unsigned a = p[3];
            if (a == 255) continue;
            p[0] = static_cast<unsigned char>((p[0] * a + 127) / 255);
            p[1] = static_cast<unsigned char>((p[1] * a + 127) / 255);
            p[2] = static_cast<unsigned char>((p[2] * a + 127) / 255);
        }
    }
    cairo_surface_mark_dirty(surface);
}

struct PngSource {
    const std::string& bytes;
    std::size_t at = 0;
    std::string error;
};

void read_png_bytes(png_structp png, png_bytep out, png_size_t n) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (n > source->bytes.size() - source->at) png_error(png, "unexpected end of PNG data");
    std::memcpy(out, source->bytes.data() + source->at, n);
    source->at += n;
}

void png_failure(png_structp png, png_const_charp message) {
    static_cast<PngSource*>(png_get_error_ptr(png))->error = message;
    png_longjmp(png, 1);
}

void png_quiet(png_structp, png_const_charp) {}

// 16-bit samples are the same encoded values as 8-bit ones, only finer:
// scaled down as they are, never taken for linear light.
Expected<cairo_surface_t*, std::string> decode_png_16(const std::string& bytes) {
    PngSource source{bytes, 0, {}};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, png_failure, png_quiet);
    if (!png) return fail(std::string("invalid PNG: out of memory"));
    png_infop info = png_create_info_struct(png);
    // Set after the jump point and read when libpng jumps back to it.
    cairo_surface_t* volatile surface = nullptr;
    std::vector<png_bytep> rows;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        if (surface) cairo_surface_destroy(surface);
        return fail("invalid PNG: " + (source.error.empty() ? std::string("out of memory") : source.error));
    }
    png_set_read_fn(png, &source, read_png_bytes);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (auto size = check_size(width, height); !size) {
        png_destroy_read_struct(&png, &info, nullptr);
        return fail(std::move(size).error());
    }
    const int color = png_get_color_type(png, info);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    png_set_scale_16(png);
    if (color == PNG_COLOR_TYPE_GRAY || color == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    png_set_bgr(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    auto created = new_surface(width, height);
    if (!created) {
        png_destroy_read_struct(&png, &info, nullptr);
        return fail(std::move(created).error());
    }
    surface = *created;
    unsigned char* pixels = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = pixels + static_cast<std::size_t>(y) * stride;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    premultiply(surface);
    return surface;
}

Expected<cairo_surface_t*, std::string> decode_png(const std::string& bytes) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        return fail(std::string("invalid PNG: ") + image.message);
    if (auto size = check_size(image.width, image.height); !size) {
        png_image_free(&image);
        return fail(std::move(size).error());
    }
    // The simplified reader takes 16-bit samples for linear light.
    if (image.format & PNG_FORMAT_FLAG_LINEAR) {
        png_image_free(&image);
        return decode_png_16(bytes);
    }
    image.format = PNG_FORMAT_BGRA;
    auto created = new_surface(image.width, image.height);
    if (!created) {
        png_image_free(&image);
        return fail(std::move(created).error());
    }
    cairo_surface_t* surface = *created;
    if (!png_image_finish_read(&image, nullptr, cairo_image_surface_get_data(surface),
                               cairo_image_surface_get_stride(surface), nullptr)) {
        std::string cause = std::string("invalid PNG: ") + image.message;
        png_image_free(&image);
        cairo_surface_destroy(surface);
        return fail(std::move(cause));
    }
    premultiply(surface);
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
