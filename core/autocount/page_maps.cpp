/*
 * Turns a rendered page into packed one-byte images and derives from them what matching needs:
 * edges, ink, cut-outs, statistics and turned templates. The grey from page_luma is the input that
 * the edge map, the mean and the ink mask are meant to read, with the mean setting the ink level
 * through ink_level. Functions share no state and return new images, except binarize_mask, which
 * edits its argument in place. Pixels are addressed as row times width, so an image's size fields
 * must agree with its buffer.
 */
#include "autocount/page_maps.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace brev::autocount {

GrayImage page_luma(const RgbaImage& image) {
    GrayImage out;
    out.width = image.width;
    out.height = image.height;
    out.pixels.resize(out.width * out.height);
    for (std::size_t r = 0; r < out.height; ++r) {
        // The source may pad its rows, so it advances by stride while the packed output advances
        // by width.
        const std::uint8_t* src = image.pixels.data() + r * image.stride;
        std::uint8_t* dst = out.pixels.data() + r * out.width;
        for (std::size_t c = 0; c < out.width; ++c, src += 4)
            dst[c] = static_cast<std::uint8_t>((77u * src[0] + 150u * src[1] + 29u * src[2]) >> 8);
    }
    return out;
}

GrayImage sobel_edge_map(const GrayImage& gray) {
    GrayImage out;
    out.width = gray.width;
    out.height = gray.height;
    out.pixels.assign(gray.width * gray.height, 0);
    // An image without interior pixels has no full 3x3 neighbourhood, so it stays all zero.
    if (gray.width <= 2 || gray.height <= 2) return out;
    const std::size_t w = gray.width;
    for (std::size_t r = 1; r + 1 < gray.height; ++r) {
        const std::uint8_t* up = gray.pixels.data() + (r - 1) * w;
        const std::uint8_t* mid = up + w;
        const std::uint8_t* down = mid + w;
        std::uint8_t* dst = out.pixels.data() + r * w;
        for (std::size_t c = 1; c + 1 < w; ++c) {
            const int gx = (up[c + 1] + 2 * mid[c + 1] + down[c + 1]) - (up[c - 1] + 2 * mid[c - 1] + down[c - 1]);
            const int gy = (down[c - 1] + 2 * down[c] + down[c + 1]) - (up[c - 1] + 2 * up[c] + up[c + 1]);
            // A straight vertical step of 18 grey levels gives gx = 4 * 18 = 72 and just counts; a
            // step of 17 gives 68 and does not.
            if (std::abs(gx) + std::abs(gy) >= 72) dst[c] = 255;
        }
    }
    return out;
}

float exact_mean(const GrayImage& gray) {
    std::uint64_t sum = 0;
    for (std::uint8_t v : gray.pixels) sum += v;
    // The divisor of at least 1 makes an empty image's mean 0 instead of a division by zero.
    return static_cast<float>(sum) / static_cast<float>(std::max<std::size_t>(gray.pixels.size(), 1));
}

std::uint8_t ink_level(float sample_mean) {
    if (sample_mean > 235.0f) return 210;
    // The cast drops the fraction: a mean of 201 gives 176.88 and so level 176, while a mean of 50
    // gives 44 and is raised to 80.
    return static_cast<std::uint8_t>(std::min(220.0f, std::max(80.0f, 0.88f * sample_mean)));
}

GrayImage threshold_ink_mask(const GrayImage& gray, std::uint8_t level) {
    GrayImage out{std::vector<std::uint8_t>(gray.pixels.size()), gray.width, gray.height};
    std::transform(gray.pixels.begin(), gray.pixels.end(), out.pixels.begin(),
                   [level](std::uint8_t v) { return static_cast<std::uint8_t>(v < level ? 1 : 0); });
    return out;
}

void binarize_mask(GrayImage& mask) {
    for (auto& v : mask.pixels)
        if (v != 0) v = 255;
}

float population_variance(const GrayImage& gray) {
    if (gray.pixels.empty()) return 0.0f;
    const float n = static_cast<float>(gray.pixels.size());
    float sum = 0.0f;
    for (std::uint8_t v : gray.pixels) sum += static_cast<float>(v);
    const float mean = sum / n;
    float squares = 0.0f;
    for (std::uint8_t v : gray.pixels) {
        const float d = static_cast<float>(v) - mean;
        squares += d * d;
    }
    return squares / n;
}

std::size_t count_nonzero(const GrayImage& mask) {
    return static_cast<std::size_t>(
        std::count_if(mask.pixels.begin(), mask.pixels.end(), [](std::uint8_t v) { return v != 0; }));
}

GrayImage crop_gray_region(const GrayImage& image, const PixelBox& box) {
    GrayImage out;
    out.width = box.width;
    out.height = box.height;
    out.pixels.resize(box.width * box.height);
    for (std::size_t r = 0; r < box.height; ++r) {
        const std::uint8_t* src = image.pixels.data() + (box.row + r) * image.width + box.col;
        std::copy(src, src + box.width, out.pixels.data() + r * box.width);
    }
    return out;
}

std::int64_t round_to_i64(float v) {
    constexpr float limit = 4.0e18f;
    // NaN would pass through clamp unchanged, and casting it to an integer is undefined, so it is
    // caught first. The limit lies below the largest 64-bit value, which keeps the cast defined
    // for infinities too.
    if (std::isnan(v)) return 0;
    return static_cast<std::int64_t>(std::round(std::clamp(v, -limit, limit)));
}

GrayImage rotate_scale_mask(const GrayImage& tmpl, float scale, std::int16_t angle_deg, std::uint8_t background) {
    const float a = static_cast<float>(angle_deg) * 0.017453292f;
    // Quarter turns are exact: with the float sine of a right angle the
    // variant grows a pixel and every source row or column falls on a half,
    // so one of the template's outer rows or columns is lost to rounding.
    const int quarter = ((angle_deg % 360) + 360) % 360;
    const bool exact = quarter % 90 == 0;
    const float sin_a = exact ? static_cast<float>((quarter == 90) - (quarter == 270)) : std::sin(a);
    const float cos_a = exact ? static_cast<float>((quarter == 0) - (quarter == 180)) : std::cos(a);
    const float w = static_cast<float>(tmpl.width);
    const float h = static_cast<float>(tmpl.height);
    // The output is the bounding box of the turned template: 10 wide by 4 high at 90 degrees and
    // scale 1 becomes 4 wide by 10 high.
    const float out_w = std::ceil(std::abs(sin_a) * scale * h + std::abs(cos_a) * scale * w);
    const float out_h = std::ceil(std::abs(cos_a) * scale * h + std::abs(sin_a) * scale * w);
    GrayImage out;
    out.width = static_cast<std::size_t>(std::max(1.0f, out_w));
    out.height = static_cast<std::size_t>(std::max(1.0f, out_h));
    out.pixels.assign(out.width * out.height, background);

    const float out_cx = static_cast<float>(out.width - 1) / 2.0f;
    const float out_cy = static_cast<float>(out.height - 1) / 2.0f;
    const float src_cx = (w - 1.0f) / 2.0f;
    const float src_cy = (h - 1.0f) / 2.0f;
    const auto tw = static_cast<std::int64_t>(tmpl.width);
    const auto th = static_cast<std::int64_t>(tmpl.height);
    for (std::size_t r = 0; r < out.height; ++r) {
        const float v = (static_cast<float>(r) - out_cy) / scale;
        for (std::size_t c = 0; c < out.width; ++c) {
            const float u = (static_cast<float>(c) - out_cx) / scale;
            // Each output pixel looks up its source through the inverse turn, which leaves no
            // holes when enlarging. In the 10 by 4 example, output row 0, column 0 has u = -1.5
            // and v = -4.5, giving source column 0 and row 3: the bottom-left corner moves to the
            // top left.
            const std::int64_t sc = round_to_i64(u * cos_a + v * sin_a + src_cx);
            const std::int64_t sr = round_to_i64(-u * sin_a + v * cos_a + src_cy);
            if (sc < 0 || sr < 0 || sc >= tw || sr >= th) continue;
            out.pixels[r * out.width + c] = tmpl.pixels[static_cast<std::size_t>(sr * tw + sc)];
        }
    }
    return out;
}

}  // namespace brev::autocount
