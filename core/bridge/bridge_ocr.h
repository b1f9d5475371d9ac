/* Optical character recognition for pages and rectangles without a text
 * layer: MuPDF renders the area in gray, Tesseract ("eng", language data from
 * TESSDATA_PREFIX or the package's default folder) reads the pixels.
 *
 * An engine is used by one thread at a time and never shared between
 * threads. Raster sizes are capped by lowering the scale, so a huge sheet
 * never allocates more than the caller's limits. */
#ifndef BREV_BRIDGE_OCR_H
#define BREV_BRIDGE_OCR_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct OcrEngine OcrEngine;

/* One recognised character; the box is in the coordinates the caller asked
 * for (pixels for ocr_recognize_gray, page points for bridge_ocr_page_area). */
typedef struct OcrGlyph {
    char utf8[8]; /* one code point and a NUL */
    float x0, y0, x1, y1;
    int32_t starts; /* OCR_STARTS_* of the word, line and block this glyph opens */
} OcrGlyph;

enum { OCR_STARTS_WORD = 1, OCR_STARTS_LINE = 2, OCR_STARTS_BLOCK = 4 };

/* Cleans a scan before recognition: median denoise, contrast stretch, Otsu
 * binarisation and deskew. Boxes then refer to the deskewed raster. */
enum { OCR_PREPROCESS = 1 };

/* A Tesseract instance for English; NULL when it cannot start (no language
 * data, for one). Caller frees it with ocr_free_engine. */
OcrEngine *ocr_new_engine(void);
/* Ignores NULL. */
void ocr_free_engine(OcrEngine *engine);

/* Recognises an 8-bit gray raster (`stride` bytes per row) taken at `ppi`
 * pixels per inch. Returns the number of glyphs, in reading order, in a
 * block the caller frees with free(); 0 with *out NULL when nothing was read
 * or recognition failed. */
int32_t ocr_recognize_gray(OcrEngine *engine, const unsigned char *pixels, int32_t width, int32_t height,
                           int32_t stride, int32_t ppi, int32_t flags, OcrGlyph **out);

/* Nanoseconds spent inside Tesseract (start-up and recognition) by every
 * engine of the process so far, so that benchmarks can tell its share. */
int64_t ocr_tesseract_ns(void);

struct fz_context;
struct fz_page;

/* Renders `area` (x0, y0, x1, y1 in page space) of a loaded page at `scale`
 * and recognises it, glyph boxes mapped back to page space. The scale is
 * lowered as far as needed to keep the raster within `max_side` pixels a side
 * and `max_pixels` in all. `engine` may be NULL: one is made for the call.
 * Raises nothing: returns the glyph count with *out a block freed with free(),
 * 0 with *out NULL on any failure. */
int32_t bridge_ocr_page_area(struct fz_context *ctx, struct fz_page *page, const float area[4], float scale,
                             int32_t max_side, int64_t max_pixels, int32_t flags, OcrEngine *engine,
                             OcrGlyph **out);

#ifdef __cplusplus
}
#endif

#endif
