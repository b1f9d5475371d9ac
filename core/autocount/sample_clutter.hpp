#pragma once
// The drawing's ink that a framed sample holds besides its symbol: a leader
// running in from outside the frame, a neighbour's circle cut by it, a line
// along its edge. A copy elsewhere has none of it, and matched with it the
// sample would ask every copy for ink that is not the symbol's.
#include "autocount/page_maps.hpp"

namespace brev::autocount {

// The sample with that ink turned to paper: ink outside the symbol's outline
// (the hull of the areas its strokes close, grown by a stroke) that reaches
// the frame's border. Ink the outline closes, or that stays clear of the
// border (a stem, a tail of the symbol), is kept; a sample whose strokes
// close no area comes back as it is.
GrayImage without_ink_from_outside(const GrayImage& sample);

}  // namespace brev::autocount
