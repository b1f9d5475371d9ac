// The scan clean-up's own morphology against Leptonica's.
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <random>

#include "recognition/scan_image.hpp"

namespace brev::recognition {
namespace {

// Speckles, and strokes across and down of every length, some of them
// running off an edge.
PixPtr strokes(l_int32 w, l_int32 h, unsigned seed) {
    PixPtr pix(pixCreate(w, h, 1));
    std::mt19937 random(seed);
    auto below = [&](l_int32 n) { return static_cast<l_int32>(random() % static_cast<unsigned>(n)); };
    for (int i = 0; i < w * h / 12; ++i) pixSetPixel(pix.get(), below(w), below(h), 1);
    for (int i = 0; i < 40; ++i) {
        const bool across = i % 2 == 0;
        const l_int32 x = below(w), y = below(h), length = below(across ? w + 20 : h + 20);
        const l_int32 thick = 1 + below(4);
        for (l_int32 a = 0; a < length; ++a)
            for (l_int32 t = 0; t < thick; ++t)
                pixSetPixel(pix.get(), across ? x + a : x + t, across ? y + t : y + a, 1);
    }
    return pix;
}

TEST(ScanImage, LongRunsAreTheOpeningByALineOfThatLength) {
    struct Size {
        l_int32 w, h;
    };
    unsigned seed = 7;
    for (const Size size : {Size{37, 29}, Size{64, 70}, Size{161, 95}, Size{300, 33}}) {
        for (const int length : {1, 2, 7, 8, 31, 32, 33, 90, 400}) {
            const PixPtr pix = strokes(size.w, size.h, ++seed);
            for (const bool rows : {true, false}) {
                const PixPtr expected(rows ? pixOpenBrick(nullptr, pix.get(), length, 1)
                                           : pixOpenBrick(nullptr, pix.get(), 1, length));
                const PixPtr got = long_runs(pix.get(), length, rows);
                ASSERT_TRUE(expected && got);
                l_int32 same = 0;
                pixEqual(expected.get(), got.get(), &same);
                EXPECT_TRUE(same) << size.w << " x " << size.h << ", length " << length
                                  << (rows ? " along rows" : " down columns");
            }
        }
    }
}

}  // namespace
}  // namespace brev::recognition
