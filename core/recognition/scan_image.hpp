#pragma once
// A page area made ready for Tesseract: the bridge's gray render, cleaned
// into ink and paper with the ruling lines and cell borders taken out, and
// turned upright when its text runs up or down the page.
#include <cstdint>
#include <memory>

#include "bridge/bridge_scan.h"

struct Pix;

namespace brev::recognition {

struct PixFree {
    void operator()(Pix* pix) const;
};
using PixPtr = std::unique_ptr<Pix, PixFree>;

struct ScanFree {
    void operator()(GrayScan* scan) const { bridge_free_scan(scan); }
};
using OwnedScan = std::unique_ptr<GrayScan, ScanFree>;

// Where the render lies on its page; it stays with the pixels through
// their clean-up and turns.
struct ScanFrame {
    float scale = 1;                     // pixels per page point
    std::int32_t x0 = 0, y0 = 0;         // the render's corner at that scale
    std::int32_t width = 0, height = 0;  // the render's size, before any turn
};

struct ScanImage {
    PixPtr pix;  // 8-bit gray, or 1-bit with ink set
    ScanFrame frame;
    int quarter_turns = 0;  // clockwise turns from the render to `pix`
    float skew = 0;         // radians the deskew turned the render by, before any quarter turn

    // A raster point of `pix` in page points.
    void to_page(float u, float v, float& x, float& y) const;
};

struct Cleaning {
    // Contrast stretch, Otsu binarisation, single-pixel specks out, deskew;
    // a gray scan is median denoised first.
    bool binarise = true;
    // Long horizontal and vertical strokes (rules, cell borders) taken out,
    // so that they are not read as "|", "I" or "_"; implies binarise.
    bool remove_rules = true;
};

// The render as Tesseract should see it. The render's own pixels are
// denoised in place, so that no copy of the page is made. A render that
// cannot be cleaned (too small, memory ran out) is handed over in gray as it
// is then; null only when not even that could be made.
ScanImage prepare_scan(GrayScan& scan, const Cleaning& cleaning);

// The ink of a cleaned, upright 1-bit image in pieces that reach its edge,
// with the rest of their words: text cut by the edge of the area it shows. Null when the image is not
// 1-bit or memory runs out.
PixPtr ink_cut_by_edge(const ScanImage& image);

// The same pixels turned `quarter_turns` times clockwise more; an empty
// image when memory runs out.
ScanImage turned(const ScanImage& image, int quarter_turns);

// A copy of a 1-bit image of `scale` pixels per point without its horizontal
// and vertical strokes of half an inch or more, nor the specks they leave
// beside them (small marks elsewhere, decimal points among them, stay); null
// when memory runs out.
PixPtr without_rules(Pix* binary, float scale);

// The set pixels of a 1-bit image that lie on a run of at least `length` set
// pixels along its rows (or its columns): its opening by a line of that
// length, in one pass; null when memory runs out.
PixPtr long_runs(Pix* binary, int length, bool along_rows);

}  // namespace brev::recognition
