// The scan clean-up's own morphology against Leptonica's.
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <random>
#include <vector>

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

void fill(Pix* pix, l_int32 x0, l_int32 y0, l_int32 x1, l_int32 y1) {
    for (l_int32 y = y0; y < y1; ++y)
        for (l_int32 x = x0; x < x1; ++x) pixSetPixel(pix, x, y, 1);
}

l_int32 set_in(Pix* pix, l_int32 x0, l_int32 y0, l_int32 x1, l_int32 y1) {
    l_int32 n = 0;
    for (l_int32 y = y0; y < y1; ++y)
        for (l_int32 x = x0; x < x1; ++x) {
            l_uint32 v = 0;
            pixGetPixel(pix, x, y, &v);
            n += static_cast<l_int32>(v);
        }
    return n;
}

// Marks cut by each edge (one joined to its cut piece by a stroke) and marks
// clear of it; then the same turned as the deskew turns a page, which brings
// paper in along the edges: a mark that touched the render's edge is still
// cut though paper now lies between it and the image's edge.
TEST(ScanImage, InkCutByTheEdgeIsThePiecesThatReachTheRendersEdge) {
    for (const float skew : {0.0f, 0.035f, -0.035f}) {
        PixPtr ink(pixCreate(400, 200, 1));
        fill(ink.get(), 50, 0, 60, 10);       // cut by the top edge
        fill(ink.get(), 55, 10, 57, 30);      // joined to it
        fill(ink.get(), 390, 80, 400, 90);    // cut by the right edge
        fill(ink.get(), 200, 190, 210, 200);  // cut by the bottom edge
        fill(ink.get(), 0, 120, 8, 130);      // cut by the left edge
        fill(ink.get(), 150, 60, 170, 80);    // clear
        fill(ink.get(), 300, 150, 305, 185);  // clear, near the bottom
        ScanImage image;
        image.skew = skew;
        image.pix.reset(skew == 0 ? pixCopy(nullptr, ink.get())
                                  : pixRotate(ink.get(), skew, L_ROTATE_AREA_MAP, L_BRING_IN_WHITE, 0, 0));
        image.frame = {4, 0, 0, 400, 200};
        const PixPtr cut = ink_cut_by_edge(image);
        ASSERT_TRUE(cut);
        // Without a turn every piece stays where it was; turned, compare in
        // the same turn, each mark's own neighbourhood.
        const PixPtr back(skew == 0 ? pixCopy(nullptr, cut.get())
                                    : pixRotate(cut.get(), -skew, L_ROTATE_AREA_MAP, L_BRING_IN_WHITE, 0, 0));
        EXPECT_GT(set_in(back.get(), 45, 0, 65, 12), 50) << skew;
        EXPECT_GT(set_in(back.get(), 52, 20, 60, 28), 5) << skew;
        EXPECT_GT(set_in(back.get(), 385, 78, 400, 92), 50) << skew;
        EXPECT_GT(set_in(back.get(), 195, 188, 215, 200), 50) << skew;
        EXPECT_GT(set_in(back.get(), 0, 118, 10, 132), 40) << skew;
        EXPECT_EQ(set_in(back.get(), 140, 50, 180, 90), 0) << skew;
        EXPECT_EQ(set_in(back.get(), 295, 145, 310, 190), 0) << skew;
    }
}

}  // namespace
}  // namespace brev::recognition

namespace brev::recognition {
namespace {

// A one-bit scan at 300 pixels per inch, paper all over.
struct Sheet {
    static constexpr l_int32 kWidth = 600, kHeight = 220;
    std::vector<unsigned char> gray = std::vector<unsigned char>(kWidth * kHeight, 255);
    void ink(l_int32 x0, l_int32 y0, l_int32 x1, l_int32 y1, unsigned char level = 0) {
        for (l_int32 y = y0; y < y1; ++y)
            for (l_int32 x = x0; x < x1; ++x) gray[static_cast<size_t>(y * kWidth + x)] = level;
    }
    void paper(l_int32 x0, l_int32 y0, l_int32 x1, l_int32 y1) { ink(x0, y0, x1, y1, 255); }
    ScanImage cleaned() {
        GrayScan scan{gray.data(), kWidth, kHeight, 300.0f / 72.0f, 0, 0};
        return prepare_scan(scan, Cleaning{true, false});
    }
};

// Grey fills as a one-bit scan prints them, from a tenth to half ink, and
// dark ones, ink with holes of paper a pixel high, with a letter's strokes
// over them; below, the small marks of 7-point text beside their letters.
// The screen goes, the strokes and the marks stay.
TEST(ScanImage, TheScreenOfAGreyFillGoesAndTheStrokesOverItAndSmallMarksStay) {
    struct Screen {
        l_int32 dot, period;
        bool diagonal;
        bool dark = false;
    };
    for (const Screen s : {Screen{2, 6, false}, Screen{2, 4, false}, Screen{1, 4, true}, Screen{2, 5, true},
                           Screen{2, 4, true}, Screen{2, 4, true, true}, Screen{1, 3, false, true}}) {
        Sheet sheet;
        const l_int32 step = s.diagonal ? s.period / 2 : s.period;
        if (s.dark) sheet.ink(20, 20, 580, 90);
        for (l_int32 row = 0, y = 20; y < 90; ++row, y += step)
            for (l_int32 x = 20 + (s.diagonal && row % 2 ? s.period / 2 : 0); x < 580; x += s.period) {
                if (s.dark) {
                    sheet.paper(x, y, x + s.dot, y + 1);
                } else {
                    sheet.ink(x, y, x + s.dot, y + s.dot);
                }
            }
        sheet.ink(100, 30, 104, 80);  // a stem
        sheet.ink(120, 52, 160, 56);  // a bar
        // Digits with a decimal point, a comma, a hyphen, an i with its dot.
        sheet.ink(100, 150, 108, 162), sheet.ink(111, 159, 113, 161), sheet.ink(116, 150, 124, 162);
        sheet.ink(140, 150, 148, 162), sheet.ink(150, 159, 152, 164);
        sheet.ink(170, 150, 178, 162), sheet.ink(180, 155, 185, 157), sheet.ink(188, 150, 196, 162);
        sheet.ink(210, 146, 212, 148), sheet.ink(210, 151, 212, 162);
        const ScanImage image = sheet.cleaned();
        ASSERT_TRUE(image.pix && pixGetDepth(image.pix.get()) == 1);
        Pix* ink = image.pix.get();
        const auto shown = [&] {
            return ::testing::Message() << s.dot << " px " << (s.dark ? "holes" : "dots") << " every " << s.period
                                        << " px";
        };
        EXPECT_GE(set_in(ink, 99, 29, 105, 81), 190) << shown();
        EXPECT_GE(set_in(ink, 119, 51, 161, 57), 150) << shown();
        EXPECT_EQ(set_in(ink, 20, 20, 97, 90) + set_in(ink, 163, 20, 580, 90), 0) << shown();
        EXPECT_EQ(set_in(ink, 107, 20, 117, 49) + set_in(ink, 107, 59, 163, 90), 0) << shown();
        EXPECT_EQ(set_in(ink, 110, 158, 114, 162), 4) << "decimal point, " << shown();
        EXPECT_EQ(set_in(ink, 149, 158, 153, 165), 10) << "comma, " << shown();
        EXPECT_EQ(set_in(ink, 179, 154, 186, 158), 10) << "hyphen, " << shown();
        EXPECT_EQ(set_in(ink, 209, 145, 213, 149), 4) << "i-dot, " << shown();
    }
}

}  // namespace
}  // namespace brev::recognition
