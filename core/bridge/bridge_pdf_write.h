/* Writing PDFs: copying pages into a new PDF, drawing an overlay on a page
 * and saving with compressed streams. An empty PDF comes from
 * mupdf_create_pdf (bridge_document.h).
 *
 * Overlay coordinates are points in the page's display space (origin top
 * left, y down, rotation applied); colours are DeviceRGB 0..1, alpha 0..1.
 * The overlay is drawn as a form XObject with resources of its own, so names
 * in the page's resources never clash with the overlay's. */
#ifndef BREV_BRIDGE_PDF_WRITE_H
#define BREV_BRIDGE_PDF_WRITE_H

#include <stddef.h>

#include "bridge/bridge_document.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PageOverlay PageOverlay;

/* Appends page `page` of `src` to `dst`; both PDFs of the holder's context
 * and different documents. 1 on success; 0 with err 8 on failure. */
int32_t mupdf_copy_page(ContextHolder *holder, BridgeDocument *dst, BridgeDocument *src, int32_t page,
                        int32_t *err);
/* Appends the `count` pages listed in `pages` of `src` to `dst`, in order.
 * Every object they reach is copied once, so a page listed many times costs
 * one copy of its content. 1 on success; 0 with err 8 on failure, when the
 * pages copied before the failing one stay appended. */
int32_t mupdf_copy_pages(ContextHolder *holder, BridgeDocument *dst, BridgeDocument *src, const int32_t *pages,
                         int32_t count, int32_t *err);

/* Starts an overlay on a page of a PDF. Caller finishes it with
 * mupdf_end_overlay, which frees it whatever happens; NULL with err 8. */
PageOverlay *mupdf_begin_overlay(ContextHolder *holder, BridgeDocument *doc, int32_t page, int32_t *err);

/* Draws encoded image bytes (any format MuPDF decodes) into the rectangle
 * x, y, w, h. 0, or 6 on failure; NULL overlay or no bytes do nothing (0). */
int32_t mupdf_overlay_image(ContextHolder *holder, PageOverlay *ov, const uint8_t *bytes, int32_t len, float x,
                            float y, float w, float h, float alpha);
/* Draws width x height 8-bit DeviceRGB samples under an 8-bit soft mask,
 * each already compressed as one zlib stream (written to the PDF as they
 * are; the colour samples through TIFF predictor 2, each byte less the same
 * component of the pixel to its left), into the rectangle x, y, w, h; the
 * first row lies at y. Stamps are
 * the overlay's ground layer: they lie beneath everything the other drawing
 * calls draw, in the order they were stamped. 0, or 6 on failure or missing
 * samples; a NULL overlay does nothing (0). */
int32_t mupdf_overlay_stamp(ContextHolder *holder, PageOverlay *ov, int32_t width, int32_t height,
                            const uint8_t *rgb, size_t rgb_len, const uint8_t *alpha, size_t alpha_len, float x,
                            float y, float w, float h);
/* Fills (fill != 0, non-zero winding) or strokes the rectangle. 0, or 6. */
int32_t mupdf_overlay_rect(ContextHolder *holder, PageOverlay *ov, float x, float y, float w, float h,
                           float line_width, float r, float g, float b, float alpha, int32_t fill);
/* Draws UTF-8 text in Helvetica (or Times-Roman) with its baseline starting
 * at x, y. 0, or 6 on failure or when the overlay has no font. */
int32_t mupdf_overlay_text(ContextHolder *holder, PageOverlay *ov, float x, float y, const char *text, float size,
                           float r, float g, float b);
/* Ink width of the laid-out text plus 2 points; MuPDF's empty box (a large
 * negative width) for text without glyphs; 0 on failure. */
float mupdf_measure_text(ContextHolder *holder, PageOverlay *ov, const char *text, float size);
/* Appends the overlay to the page's content and frees the overlay.
 * 0, or 8 on failure; NULL is ignored (0). */
int32_t mupdf_end_overlay(ContextHolder *holder, PageOverlay *ov);

/* Saves the PDF with compressed streams at `path`, replacing a file there.
 * 0, or 5 on any failure, with MuPDF's message copied into `why` (cut to
 * `why_size` bytes, NUL-terminated) when `why` is not NULL. */
int32_t mupdf_save_pdf(ContextHolder *holder, BridgeDocument *doc, const char *path, char *why, size_t why_size);

#ifdef __cplusplus
}
#endif

#endif
