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

#include "bridge/bridge_document.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct OcrEngine OcrEngine;

/* One recognised character; the box is in page points. */
typedef struct OcrGlyph {
    char utf8[8]; /* one code point and a NUL */
    float x0, y0, x1, y1;
    int32_t starts; /* OCR_STARTS_* of the word, line and block this glyph opens */
    float confidence; /* Tesseract's confidence in the glyph's word, 0 to 100 */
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

/* Nanoseconds of wall time during which at least one engine of the process
 * was inside Tesseract (start-up and recognition), so that benchmarks can
 * tell its share even while other work runs beside it. */
int64_t ocr_tesseract_ns(void);

struct fz_context;
struct fz_page;

/* A page area rendered in gray for recognition (with OCR_PREPROCESS, the
 * cleaned binary raster instead). It holds no MuPDF object, so it can be read
 * on another thread than the one that rendered it. */
typedef struct OcrRaster OcrRaster;

/* Renders `area` (x0, y0, x1, y1 in page space) of a loaded page at `scale`,
 * lowered as far as needed to keep the raster within `max_side` pixels a side
 * and `max_pixels` in all. The caller frees it with ocr_free_raster. Raises
 * nothing: NULL on any failure. A scan that cannot be cleaned (too small, or
 * memory ran out) is kept as rendered. */
OcrRaster *bridge_ocr_render_area(struct fz_context *ctx, struct fz_page *page, const float area[4], float scale,
                                  int32_t max_side, int64_t max_pixels, int32_t flags);

/* The whole of page `page` of an open document at `ppi` pixels per inch, its
 * longer side capped at `max_side` pixels, freed with ocr_free_raster; NULL
 * on any failure. */
OcrRaster *bridge_ocr_render_page(ContextHolder *holder, BridgeDocument *doc, int32_t page, float ppi,
                                  int32_t max_side, int32_t flags);

/* Ignores NULL. */
void ocr_free_raster(OcrRaster *raster);

/* Recognises a raster, glyph boxes mapped back to page space. Returns the
 * number of glyphs, in reading order, in a block the caller frees with
 * free(); 0 with *out NULL when nothing was read or recognition failed. */
int32_t ocr_recognize_raster(OcrEngine *engine, OcrRaster *raster, OcrGlyph **out);

/* bridge_ocr_render_area and ocr_recognize_raster in one call. `engine` may
 * be NULL: one is made for the call.
 * Raises nothing: returns the glyph count with *out a block freed with free(),
 * 0 with *out NULL on any failure. */
int32_t bridge_ocr_page_area(struct fz_context *ctx, struct fz_page *page, const float area[4], float scale,
                             int32_t max_side, int64_t max_pixels, int32_t flags, OcrEngine *engine,
                             OcrGlyph **out);

#ifdef __cplusplus
}
#endif

#endif
