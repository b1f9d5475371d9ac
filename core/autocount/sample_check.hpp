#pragma once
// Whether a framed sample holds a symbol at all: a piece of one straight line
// (a pipe) or a patch of parallel hatching correlates alike with every stretch
// of that line or hatch on the sheet, so it can only answer noise.
#include "autocount/page_maps.hpp"

namespace brev::autocount {

// Share of the sample's edge strength that runs along its one strongest
// direction (within a few degrees), 0 for a sample without edges.
float one_direction_share(const GrayImage& sample);

// A sample whose edges nearly all run one way holds no symbol: every symbol
// has strokes in at least two directions (a box with its X has four).
bool runs_one_way(const GrayImage& sample);

}  // namespace brev::autocount
