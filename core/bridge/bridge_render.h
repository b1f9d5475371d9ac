/* Rendering a page or a rectangle of a page (a tile) at a scale.
 *
 * Every image wider or taller than 16384 pixels or larger than 32,000,000
 * pixels is refused with err 9; other failures set err 4, but only when err
 * still holds 0 (the caller sets it to 0 first). The PNG functions interpret
 * the page afresh; the RGBA functions draw from the document's display-list
 * cache. Results are caller-owned blocks released with mupdf_free_text.
 *
 * The RGBA renders come in two forms: in one call on one context, or in two
 * steps, so that the page's list is taken while the document is held and
 * drawn after it is let go, on a clone of the context (several at once). */
#ifndef BREV_BRIDGE_RENDER_H
#define BREV_BRIDGE_RENDER_H

#include <stddef.h>

#include "bridge/bridge_document.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { BRIDGE_MAX_SIDE = 16384, BRIDGE_MAX_PIXELS = 32000000 };

/* PNG bytes of the whole page (opaque RGB), `size` of them; NULL on failure. */
uint8_t *mupdf_render_page_png(ContextHolder *holder, BridgeDocument *doc, int32_t page, float scale,
                               int32_t *size, int32_t *err);
/* RGBA pixels of the whole page, stride * height bytes, alpha 255; NULL on failure. */
uint8_t *mupdf_render_page_rgba(ContextHolder *holder, BridgeDocument *doc, int32_t page, float scale,
                                int32_t *width, int32_t *height, int32_t *stride, int32_t *err);
/* PNG bytes of the rectangle x, y, w, h (page points) with page point (x, y)
 * on pixel (0, 0); NULL on failure. */
uint8_t *mupdf_render_tile_png(ContextHolder *holder, BridgeDocument *doc, int32_t page, float scale, float x,
                               float y, float w, float h, int32_t *size, int32_t *err);
/* RGBA pixels of the rectangle x, y, w, h; NULL on failure. */
uint8_t *mupdf_render_tile_rgba(ContextHolder *holder, BridgeDocument *doc, int32_t page, float scale, float x,
                                float y, float w, float h, int32_t *width, int32_t *height, int32_t *stride,
                                int32_t *err);

/* Where the RGBA functions below put their pixels: alloc(opaque, n) gives n
 * bytes that stay the caller's, or NULL. Lets a caller render straight into
 * its own buffer behind a header of `headroom` bytes, without a copy. With
 * `white` set the block comes filled with 255, which spares a pass. */
typedef struct BridgePixelSink {
    uint8_t *(*alloc)(void *opaque, size_t n);
    void *opaque;
    int32_t white;
} BridgePixelSink;

/* As mupdf_render_page_rgba, into the sink's block: pixels start `headroom`
 * bytes in. Returns the block's start; NULL on failure (a block already
 * given stays the caller's). */
uint8_t *mupdf_render_page_rgba_into(ContextHolder *holder, BridgeDocument *doc, int32_t page, float scale,
                                     const BridgePixelSink *sink, int32_t headroom, int32_t *width,
                                     int32_t *height, int32_t *stride, int32_t *err);
/* As mupdf_render_tile_rgba, into the sink's block. */
uint8_t *mupdf_render_tile_rgba_into(ContextHolder *holder, BridgeDocument *doc, int32_t page, float scale,
                                     float x, float y, float w, float h, const BridgePixelSink *sink,
                                     int32_t headroom, int32_t *width, int32_t *height, int32_t *stride,
                                     int32_t *err);

/* A page's display list and bounds, kept for drawing after the document
 * is let go: it stays valid when the cache evicts the page or the document
 * is closed. */
typedef struct BridgePageList BridgePageList;

/* The page's list from the document's cache, built on a miss. Call it as
 * any call on the document (one thread at a time); NULL with err 4 on
 * failure, err untouched on success. */
BridgePageList *mupdf_keep_page_list(ContextHolder *holder, BridgeDocument *doc, int32_t page, int32_t *err);
/* With any context of the family the list was kept on, used only by the
 * calling thread; ignores NULL. */
void mupdf_drop_page_list(ContextHolder *holder, BridgePageList *list);
/* BRIDGE_OK, or BRIDGE_ERR_TOO_LARGE for a tile over the size limits. */
int32_t mupdf_check_tile_size(float scale, float w, float h);

/* As mupdf_render_page_rgba_into and mupdf_render_tile_rgba_into, drawn
 * from a kept list on `worker`, a context no other thread uses meanwhile.
 * The document is not touched, so it may be in use elsewhere. A tile of at
 * most 512 points a side is drawn from the list of the part of the page
 * around it (recorded on first use) with the same pixels; from the page's
 * whole list when that part cannot be recorded or drawn without an error. */
uint8_t *mupdf_draw_page_rgba_into(ContextHolder *worker, const BridgePageList *list, float scale,
                                   const BridgePixelSink *sink, int32_t headroom, int32_t *width, int32_t *height,
                                   int32_t *stride, int32_t *err);
uint8_t *mupdf_draw_tile_rgba_into(ContextHolder *worker, const BridgePageList *list, float scale, float x,
                                   float y, float w, float h, const BridgePixelSink *sink, int32_t headroom,
                                   int32_t *width, int32_t *height, int32_t *stride, int32_t *err);

#ifdef __cplusplus
}
#endif

#endif
