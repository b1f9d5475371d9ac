#include <cairo.h>
#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "estimate_engine/report_image.hpp"

// A logo saved with 8 or 16 bits a sample, with or without alpha, is the
// same picture in the report.
namespace brev {
namespace {

struct Rgba {
    unsigned r, g, b, a;
};

// Brand green, white, orange and a half-transparent green, in rows.
const std::array<Rgba, 4> kColours{
    {{0x07, 0x53, 0x3f, 255}, {255, 255, 255, 255}, {0xe8, 0x75, 0x33, 255}, {0x07, 0x53, 0x3f, 128}}};
constexpr int kSide = 8;

Rgba colour_at(int x, int y) { return kColours[(x / 2 + y / 4 * 2) % kColours.size()]; }

void append_bytes(png_structp png, png_bytep data, png_size_t n) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), n);
}

// The picture as a PNG of `depth` bits a sample, RGB or RGBA, with no gamma
// or colour chunks, as most programs write them.
std::string png_of(int depth, bool alpha) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) std::abort();
    png_set_write_fn(png, &out, append_bytes, nullptr);
    png_set_IHDR(png, info, kSide, kSide, depth, alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const int channels = alpha ? 4 : 3;
    std::vector<unsigned char> row(kSide * channels * depth / 8);
    for (int y = 0; y < kSide; ++y) {
        std::size_t at = 0;
        for (int x = 0; x < kSide; ++x) {
            const Rgba c = colour_at(x, y);
            const std::array<unsigned, 4> samples{c.r, c.g, c.b, c.a};
            for (int k = 0; k < channels; ++k) {
                // Alpha-less files show the colour as it would sit on white.
                unsigned v = samples[k];
                if (!alpha && c.a < 255) v = (v * c.a + 255 * (255 - c.a) + 127) / 255;
                if (depth == 16) {
                    const unsigned wide = v * 257;  // the exact 16-bit value of an 8-bit sample
                    row[at++] = static_cast<unsigned char>(wide >> 8);
                    row[at++] = static_cast<unsigned char>(wide & 0xFF);
                } else {
                    row[at++] = static_cast<unsigned char>(v);
                }
            }
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// The decoded surface's premultiplied BGRA bytes.
std::vector<unsigned char> decoded(const std::string& bytes) {
    auto surface = estimate::decode_report_image(bytes);
    EXPECT_TRUE(bool(surface)) << (surface ? "" : surface.error());
    if (!surface) return {};
    cairo_surface_flush(*surface);
    const unsigned char* data = cairo_image_surface_get_data(*surface);
    const int stride = cairo_image_surface_get_stride(*surface);
    std::vector<unsigned char> pixels;
    for (int y = 0; y < kSide; ++y) pixels.insert(pixels.end(), data + y * stride, data + y * stride + 4 * kSide);
    cairo_surface_destroy(*surface);
    return pixels;
}

int largest_difference(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    int most = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) most = std::max(most, std::abs(a[i] - b[i]));
    return most;
}

TEST(EstimateLogoPixels, EightAndSixteenBitLogosWithAndWithoutAlphaGiveTheSamePixels) {
    for (const bool alpha : {false, true}) {
        const auto eight = decoded(png_of(8, alpha));
        const auto sixteen = decoded(png_of(16, alpha));
        ASSERT_EQ(eight.size(), static_cast<std::size_t>(4 * kSide * kSide));
        ASSERT_EQ(sixteen.size(), eight.size());
        EXPECT_LE(largest_difference(eight, sixteen), 1) << (alpha ? "RGBA" : "RGB");
        // The brand green at the top left stays #07533f (BGRA in memory).
        EXPECT_EQ((std::vector<int>{sixteen[0], sixteen[1], sixteen[2], sixteen[3]}),
                  (std::vector<int>{0x3f, 0x53, 0x07, 255}));
    }
    // Opaque pixels agree between the files with and without alpha.
    const auto rgb = decoded(png_of(16, false));
    const auto rgba = decoded(png_of(16, true));
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            if (colour_at(x, y).a < 255) continue;
            const std::size_t at = 4 * (y * kSide + x);
            for (int k = 0; k < 4; ++k) EXPECT_NEAR(rgb[at + k], rgba[at + k], 1) << x << "," << y;
        }
}

}  // namespace
}  // namespace brev
