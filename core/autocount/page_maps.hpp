#pragma once
// The 8-bit images that matching works on: the page grey, its edge map and
// ink mask, cut-outs of them, and rotated and scaled templates.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "autocount/matches.hpp"
#include "mupdf_wrapper/mupdf_doc.hpp"

namespace brev::autocount {

// One byte per pixel, rows packed (row length = width).
struct GrayImage {
    std::vector<std::uint8_t> pixels;
    std::size_t width = 0;
    std::size_t height = 0;
};

// grey = (77 R + 150 G + 29 B) >> 8; alpha is ignored.
GrayImage page_luma(const RgbaImage& image);

// 255 where the 3x3 Sobel magnitude |gx| + |gy| reaches 72; border pixels 0.
GrayImage sobel_edge_map(const GrayImage& gray);

// Mean of the sample grey from the exact integer sum, one 32-bit division.
float exact_mean(const GrayImage& gray);
// Darkness below which a page pixel counts as ink, from the sample's mean.
std::uint8_t ink_level(float sample_mean);
// 1 where the grey is below `level`, else 0.
GrayImage threshold_ink_mask(const GrayImage& gray, std::uint8_t level);
// Every non-zero byte becomes 255.
void binarize_mask(GrayImage& mask);

// Population variance in 32-bit floats (mean summed in floats as well).
float population_variance(const GrayImage& gray);
std::size_t count_nonzero(const GrayImage& mask);

// Copies a rectangle that lies inside the image into a packed image.
GrayImage crop_gray_region(const GrayImage& image, const PixelBox& box);
inline GrayImage crop_mask_region(const GrayImage& mask, const PixelBox& box) { return crop_gray_region(mask, box); }

// The template rotated by `angle_deg` and scaled by `scale` about its centre,
// nearest neighbour, with `background` where no template pixel maps.
GrayImage rotate_scale_mask(const GrayImage& tmpl, float scale, std::int16_t angle_deg, std::uint8_t background = 0);

// Rounds half away from zero (std::round) into a 64-bit integer, saturating.
std::int64_t round_to_i64(float v);

}  // namespace brev::autocount
