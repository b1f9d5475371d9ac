#pragma once
// Lines of the drawing longer than any stroke of the sample (a duct's edge,
// a wall, a pipe) running across a copy outweigh its thin strokes in a grey
// correlation, so that the copy is never proposed; turned to paper on both
// page and sample, they no longer count.
#include <cstddef>

#include "autocount/page_maps.hpp"

namespace brev::autocount {

// The page with every run of ink across or down it longer than
// `longest_stroke` pixels lightened by its own darkness; ink a crossing
// stroke adds beyond the run's is kept.
GrayImage without_long_lines(const GrayImage& page, std::size_t longest_stroke);

}  // namespace brev::autocount
