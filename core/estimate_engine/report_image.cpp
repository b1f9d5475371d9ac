/*
 * Turns the bytes of a PNG or JPEG into a cairo image surface, choosing the decoder by the leading
 * bytes. Eight-bit PNGs go through libpng's simplified reader straight into the surface; 16-bit
 * PNGs and JPEGs go through the row codecs, which ask for a surface once the header is known and
 * then for each row's address. Both ways check the size before creating the surface, and PNG
 * pixels are premultiplied last. Each failure path releases the surface it holds and returns a
 * text.
 */
#include "estimate_engine/report_image.hpp"

#include <cairo.h>
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <functional>

#include "image_codec/jpeg_codec.hpp"
#include "image_codec/png_codec.hpp"

namespace brev::estimate {
namespace {

bool starts_with(const std::string& bytes, const char* magic, std::size_t n) {
    return bytes.size() >= n && std::memcmp(bytes.data(), magic, n) == 0;
}

// The two limits work together: 8000 x 4000 is exactly 32,000,000 pixels and passes, while 16384 x
// 16384 keeps to the side limit but fails on the product. The product is taken in 64 bits, and the
// side limit also keeps the int casts in new_surface in range.
Expected<void, std::string> check_size(unsigned width, unsigned height) {
    if (width == 0 || height == 0 || width > kMaxImageSide || height > kMaxImageSide ||
        static_cast<unsigned long long>(width) * height > kMaxImagePixels)
        return fail("image of " + std::to_string(width) + " x " + std::to_string(height) +
                    " pixels is larger than allowed");
    return {};
}

Expected<cairo_surface_t*, std::string> new_surface(cairo_format_t format, unsigned width, unsigned height) {
    cairo_surface_t* surface = cairo_image_surface_create(format, static_cast<int>(width), static_cast<int>(height));
    // Cairo reports a failed creation through an error surface, not a null pointer, so the status
    // has to be asked.
    if (const cairo_status_t status = cairo_surface_status(surface); status != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return fail(std::string(cairo_status_to_string(status)));
    }
    // Cairo wants a flush before its pixels are written directly; the matching mark_dirty follows
    // once they are filled.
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
            // Opaque pixels would come out unchanged, so skipping them just saves time.
            if (a == 255) continue;
            // Adding 127 rounds to the nearest value instead of down: 200 at alpha 128 gives 25727
            // / 255 = 100, and alpha 0 clears the colour.
            p[0] = static_cast<unsigned char>((p[0] * a + 127) / 255);
            p[1] = static_cast<unsigned char>((p[1] * a + 127) / 255);
            p[2] = static_cast<unsigned char>((p[2] * a + 127) / 255);
        }
    }
    cairo_surface_mark_dirty(surface);
}

// Decodes into a new surface of `format` that the size check has allowed;
// the surface is the caller's on success and destroyed on failure.
Expected<cairo_surface_t*, CodecFault> decode_to_surface(
    cairo_format_t format, const std::function<Expected<void, CodecFault>(const RowTarget&)>& decode) {
    // Set by begin and read by row through the captured reference, so the decoder must call begin
    // first. It is still null if decoding fails before a surface exists, hence the test before
    // destroying.
    cairo_surface_t* surface = nullptr;
    RowTarget target;
    target.begin = [&](const ImageHeader& header) -> Expected<void, std::string> {
        if (auto size = check_size(header.width, header.height); !size) return size;
        auto created = new_surface(format, header.width, header.height);
        if (!created) return fail(std::move(created).error());
        surface = *created;
        return {};
    };
    target.row = [&](std::uint32_t y) {
        return cairo_image_surface_get_data(surface) +
               static_cast<std::size_t>(y) * cairo_image_surface_get_stride(surface);
    };
    if (auto decoded = decode(target); !decoded) {
        if (surface) cairo_surface_destroy(surface);
        return fail(std::move(decoded).error());
    }
    cairo_surface_mark_dirty(surface);
    return surface;
}

// A Refused fault passes its text on as it is, such as the size message. Other faults are prefixed
// with the format's name, and NoCodec or an empty text reads as out of memory.
std::string fault_text(const char* format, CodecFault fault) {
    if (fault.kind == CodecFault::Kind::Refused) return std::move(fault.text);
    if (fault.text.empty() || fault.kind == CodecFault::Kind::NoCodec) fault.text = "out of memory";
    return std::string("invalid ") + format + ": " + fault.text;
}

// The simplified reader takes 16-bit samples for linear light; these are the
// same encoded values as 8-bit ones, only finer.
Expected<cairo_surface_t*, std::string> decode_png_16(const std::string& bytes) {
    auto surface = decode_to_surface(
        CAIRO_FORMAT_ARGB32, [&](const RowTarget& target) { return decode_png(bytes, PngLayout::Bgra8, target); });
    if (!surface) return fail(fault_text("PNG", std::move(surface).error()));
    premultiply(*surface);
    return *surface;
}

Expected<cairo_surface_t*, std::string> decode_report_png(const std::string& bytes) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        return fail(std::string("invalid PNG: ") + image.message);
    if (auto size = check_size(image.width, image.height); !size) {
        png_image_free(&image);
        return fail(std::move(size).error());
    }
    // The linear flag marks a 16-bit file. The simplified reader's state is freed first, since
    // decode_png_16 starts again from the bytes.
    if (image.format & PNG_FORMAT_FLAG_LINEAR) {
        png_image_free(&image);
        return decode_png_16(bytes);
    }
    // Asking for BGRA makes libpng convert palette, grey and RGB files too, and gives files
    // without transparency an opaque alpha. The colours are not yet multiplied by alpha, which
    // cairo needs, so premultiply must follow.
    image.format = PNG_FORMAT_BGRA;
    auto created = new_surface(CAIRO_FORMAT_ARGB32, image.width, image.height);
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

Expected<cairo_surface_t*, std::string> decode_report_jpeg(const std::string& bytes) {
    // RGB24 ignores the fourth byte of each pixel, so no premultiplying is needed here.
    auto decoded = decode_to_surface(
        CAIRO_FORMAT_RGB24, [&](const RowTarget& target) { return decode_jpeg(bytes, JpegLayout::Bgrx, target); });
    if (!decoded) return fail(fault_text("JPEG", std::move(decoded).error()));
    cairo_surface_t* surface = *decoded;
    // Cairo keeps this pointer instead of copying the data and calls free on it when done, so it
    // needs a heap copy that outlives the caller's string. Without memory for it the decoded
    // pixels still serve.
    auto* copy = static_cast<unsigned char*>(std::malloc(bytes.size()));
    if (copy) {
        std::memcpy(copy, bytes.data(), bytes.size());
        cairo_surface_set_mime_data(surface, CAIRO_MIME_TYPE_JPEG, copy, bytes.size(), std::free, copy);
    }
    return surface;
}

}  // namespace

Expected<cairo_surface_t*, std::string> decode_report_image(const std::string& bytes) {
    if (starts_with(bytes, "\x89PNG\r\n\x1a\n", 8)) return decode_report_png(bytes);
    if (starts_with(bytes, "\xFF\xD8\xFF", 3)) return decode_report_jpeg(bytes);
    return fail(std::string("unknown image format (PNG and JPEG are supported)"));
}

}  // namespace brev::estimate
