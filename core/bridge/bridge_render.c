/* Page and tile rendering to PNG bytes and RGBA pixels. */
#include <limits.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "bridge/bridge_internal.h"
#include "bridge/bridge_render.h"

/* Truncates toward zero; NaN and values outside 32 bits give INT32_MIN so
 * that they fail the first size test instead of being undefined. */
static int32_t pixels_from_float(float v)
{
    /* The limits are exact powers of two because a float cannot hold 2147483647. The lower limit
       itself still fits in 32 bits and is let through. */
    if (isnan(v) || v >= 2147483648.0f || v < -2147483648.0f)
        return INT32_MIN;
    return (int32_t)v;
}

/* The product is taken in 64 bits: 65536 by 65536 would wrap to 0 in 32 bits and pass. INT32_MIN
   from pixels_from_float fails the first tests. */
static int size_fits(int32_t width, int32_t height)
{
    return width >= 1 && height >= 1 && width <= BRIDGE_MAX_SIDE && height <= BRIDGE_MAX_SIDE &&
           (int64_t)width * (int64_t)height <= BRIDGE_MAX_PIXELS;
}

/* Keeps a code that is already set. Code inside fz_try can thus store a more exact one, such as
   BRIDGE_ERR_TOO_LARGE, before it throws, and the general handler in fz_catch does not overwrite
   it. */
static void set_render_error(int32_t *err)
{
    if (*err == 0)
        *err = BRIDGE_ERR_RENDER;
}

/* Raises on failure, so it must run inside fz_try. The result is a plain malloc block, independent
   of the MuPDF buffer, and is released with free. */
static uint8_t *copy_buffer(fz_context *ctx, fz_buffer *buf, int32_t *size, const char *oom)
{
    unsigned char *data = NULL;
    size_t len = fz_buffer_storage(ctx, buf, &data);
    uint8_t *out;
    /* The length is reported as an int32_t, so a longer buffer is refused rather than cut. */
    if (len > INT32_MAX)
        fz_throw(ctx, FZ_ERROR_GENERIC, "%s", oom);
    /* malloc(0) may return NULL, which would look like a failure, so an empty buffer asks for one
       byte. */
    out = malloc(len ? len : 1);
    if (!out)
        fz_throw(ctx, FZ_ERROR_GENERIC, "%s", oom);
    memcpy(out, data, len);
    *size = (int32_t)len;
    return out;
}

/* The pixmap's PNG bytes in a new heap block of `size` bytes; raises on
 * failure with nothing left allocated. */
static uint8_t *png_block(fz_context *ctx, fz_pixmap *pix, int32_t *size)
{
    fz_buffer *volatile png = NULL;
    uint8_t *volatile out = NULL;
    fz_try(ctx)
    {
        png = fz_new_buffer_from_pixmap_as_png(ctx, pix, fz_default_color_params);
        /* The last step that can raise, and it does so before its block exists or not at all, so
           the error path has only the PNG buffer to drop. */
        out = copy_buffer(ctx, png, size, "Out of memory allocating PNG buffer");
    }
    fz_always(ctx)
        fz_drop_buffer(ctx, png);
    fz_catch(ctx)
        fz_rethrow(ctx);
    return out;
}

/* Draws straight from the document, without the display lists that the RGBA renders use. The page
   is first loaded just to measure it, so an oversized request is refused before its pixmap is
   allocated. */
uint8_t *mupdf_render_page_png(ContextHolder *holder, BridgeDocument *doc, int32_t page, float scale,
                               int32_t *size, int32_t *err)
{
    fz_context *ctx = holder->ctx;
    fz_page *volatile p = NULL;
    fz_pixmap *volatile pix = NULL;
    uint8_t *volatile out = NULL;
    fz_matrix ctm = fz_scale(scale, scale);
    if (!doc || !doc->document)
    {
        set_render_error(err);
        return NULL;
    }
    fz_try(ctx)
    {
        fz_rect r;
        int32_t width, height;
        p = fz_load_page(ctx, doc->document, page);
        r = fz_bound_page(ctx, p);
        fz_drop_page(ctx, p);
        /* Cleared so that fz_always does not drop the page again if a later step raises. */
        p = NULL;
        /* Adding 0.5 and truncating rounds to the nearest pixel: 595.3 points at scale 2 is
           1190.6, which gives 1191. */
        width = pixels_from_float((r.x1 - r.x0) * scale + 0.5f);
        /* With no usable width the height is not computed; the 0 makes size_fits fail. */
        height = width >= 1 ? pixels_from_float((r.y1 - r.y0) * scale + 0.5f) : 0;
        if (!size_fits(width, height))
        {
            *err = BRIDGE_ERR_TOO_LARGE;
            fz_throw(ctx, FZ_ERROR_GENERIC, "Pixmap dimensions exceed maximum");
        }
        /* Loads the page again by number and draws it without an alpha channel. */
        pix = fz_new_pixmap_from_page_number(ctx, doc->document, page, ctm, fz_device_rgb(ctx), 0);
        out = png_block(ctx, pix, size);
    }
    fz_always(ctx)
    {
        fz_drop_page(ctx, p);
        fz_drop_pixmap(ctx, pix);
    }
    fz_catch(ctx)
    {
        set_render_error(err);
        return NULL;
    }
    *err = BRIDGE_OK;
    return out;
}

/* The allocator behind the plain RGBA functions; the caller releases the block with free. */
static uint8_t *malloc_pixels(void *opaque, size_t n)
{
    (void)opaque;
    return malloc(n ? n : 1);
}

/* Draws recognise this sink by its address: draw_rgba frees the block on failure only for this
   object, so a copy of it would not be treated the same. Its memory is not white yet, so the
   pixmap is cleared before drawing. */
static const BridgePixelSink malloc_sink = {malloc_pixels, NULL, 0};

/* The matrix is applied when the list is run, so the device itself takes the identity; passing it
   in both places would apply it twice. */
void bridge_paint_list(fz_context *ctx, fz_display_list *list, fz_matrix ctm, fz_pixmap *pix, fz_cookie *cookie)
{
    fz_device *volatile dev = NULL;
    fz_try(ctx)
    {
        dev = fz_new_draw_device(ctx, fz_identity, pix);
        /* The pixmap's own rectangle as the scissor: the list skips what
         * lies outside a tile instead of flattening it for nothing. */
        fz_run_display_list(ctx, list, dev, ctm, fz_rect_from_irect(fz_pixmap_bbox(ctx, pix)), cookie);
        /* Closing completes the drawing, and is skipped when the run raises. The device is dropped
           either way. */
        fz_close_device(ctx, dev);
    }
    fz_always(ctx)
        fz_drop_device(ctx, dev);
    fz_catch(ctx)
        fz_rethrow(ctx);
}

/* A page's content held apart from its document. It has its own references to the list and the
   parts and a copy of the bounds, so a draw from it does not go back to the document's slots or
   its lock. */
struct BridgePageList {
    fz_display_list *list;
    PageParts *parts;
    /* Left, top, right and bottom in page space, in that order. */
    float bounds[4];
};

/* What a draw paints: the page's whole list, or the page-space rectangle
 * `covered` from the part of the page around it where one holds it. */
typedef struct DrawSource {
    /* Borrowed for the length of the draw. */
    const BridgePageList *kept;
    int use_parts;
    /* Read only when `use_parts` is set. */
    fz_rect covered;
} DrawSource;

/* Draws into an opaque white pixmap laid over the block the allocator gives
 * (pixels `headroom` bytes in), so the pixels are handed over without a
 * copy; every alpha byte is 255. Raises on failure, after freeing a malloc
 * block (a sink's block stays with the sink's owner). */
static uint8_t *draw_rgba(fz_context *ctx, const DrawSource *source, fz_matrix ctm, int32_t width, int32_t height,
                          const BridgePixelSink *sink, int32_t headroom, int32_t *out_stride)
{
    fz_pixmap *volatile pix = NULL;
    uint8_t *volatile block = NULL;
    /* Rows are packed, four bytes per pixel, with no padding. */
    const size_t stride = (size_t)width * 4;
    fz_try(ctx)
    {
        size_t row, col;
        unsigned char *samples;
        if (headroom < 0)
            fz_throw(ctx, FZ_ERROR_GENERIC, "Negative headroom");
        /* The header space and the pixels share one block: 100 by 50 pixels with a headroom of 16
           asks for 16 + 400 * 50 = 20016 bytes. */
        block = sink->alloc(sink->opaque, (size_t)headroom + stride * (size_t)height);
        if (!block)
            fz_throw(ctx, FZ_ERROR_GENERIC, "Out of memory allocating pixel buffer");
        samples = block + headroom;
        pix = fz_new_pixmap_with_bbox_and_data(ctx, fz_device_rgb(ctx), fz_make_irect(0, 0, width, height), NULL,
                                               1, samples);
        /* A sink can promise memory that is already white, which saves filling it here. A false
           promise would let old bytes show through wherever the page paints nothing. */
        if (!sink->white)
            fz_clear_pixmap_with_value(ctx, pix, 255);
        /* The parts route gets the whole list as well, along with the rectangle that the pixels
           cover. */
        if (source->use_parts)
            bridge_paint_tile(ctx, source->kept->parts, source->kept->list, source->covered, ctm, pix);
        else
            bridge_paint_list(ctx, source->kept->list, ctm, pix, NULL);
        /* The caller is told the packed stride and the loop below steps by it, so a pixmap laid
           out otherwise would give skewed rows. */
        if ((size_t)fz_pixmap_stride(ctx, pix) != stride)
            fz_throw(ctx, FZ_ERROR_GENERIC, "Unexpected pixmap stride");
        /* Sets the fourth byte of each pixel whatever the drawing left there, so the result is
           opaque. */
        for (row = 0; row < (size_t)height; row++)
        {
            unsigned char *line = samples + row * stride;
            for (col = 0; col < (size_t)width; col++)
                line[col * 4 + 3] = 255;
        }
        *out_stride = (int32_t)stride;
    }
    fz_always(ctx)
        fz_drop_pixmap(ctx, pix); /* leaves the samples alone: they were given */
    fz_catch(ctx)
    {
        if (sink == &malloc_sink)
            free(block);
        fz_rethrow(ctx);
    }
    /* This is the start of the block, not of the pixels, which begin `headroom` bytes further on. */
    return block;
}

/* Finds the slot by the list's identity. The result is borrowed from the slot, so the caller holds
   the document's lock and takes its own reference before letting go. */
static PageParts *parts_of(const BridgeDocument *doc, const fz_display_list *list)
{
    int32_t i;
    for (i = 0; i < doc->count; i++)
        if (doc->slots[i].list == list)
            return doc->slots[i].parts;
    return NULL;
}

BridgePageList *mupdf_keep_page_list(ContextHolder *holder, BridgeDocument *doc, int32_t page, int32_t *err)
{
    fz_display_list *list = NULL;
    BridgePageList *kept;
    /* The allocation is tested last, so a missing holder or document is refused without a block to
       free. */
    if (!holder || !doc || !doc->document || !(kept = malloc(sizeof *kept)))
    {
        set_render_error(err);
        return NULL;
    }
    /* The lock covers both the lookup and the taking of references, so another thread that
       respects it cannot drop the list in between. */
    pthread_mutex_lock(&doc->lock);
    list = bridge_get_display_list(holder->ctx, doc, page, kept->bounds);
    if (list)
    {
        fz_keep_display_list(holder->ctx, list);
        kept->parts = bridge_keep_page_parts(parts_of(doc, list));
    }
    pthread_mutex_unlock(&doc->lock);
    /* The error path runs after the unlock. `parts` was never set here, so the block is freed
       directly and not through mupdf_drop_page_list. */
    if (!list)
    {
        free(kept);
        set_render_error(err);
        return NULL;
    }
    kept->list = list;
    return kept;
}

/* Gives back the references taken by mupdf_keep_page_list. NULL is ignored; otherwise `holder`
   must be valid. */
void mupdf_drop_page_list(ContextHolder *holder, BridgePageList *list)
{
    if (!list)
        return;
    fz_drop_display_list(holder->ctx, list->list);
    bridge_drop_page_parts(holder->ctx, list->parts);
    free(list);
}

/* Uses the same rounding as the draws, so its answer agrees with theirs: a width of 100.3 at scale
   2 is 200.6, which becomes 201 pixels. It needs neither a context nor a document. */
int32_t mupdf_check_tile_size(float scale, float w, float h)
{
    return size_fits(pixels_from_float(scale * w + 0.5f), pixels_from_float(scale * h + 0.5f))
               ? BRIDGE_OK
               : BRIDGE_ERR_TOO_LARGE;
}

/* What a page or tile render draws: the whole page from its bounds' top-left
 * corner, or the rectangle x, y, w, h with (x, y) on pixel (0, 0). */
typedef struct RenderArea {
    /* When set, the four numbers are not read from the caller; draw_area takes the corner and size
       from the list's bounds. */
    int whole_page;
    float x, y, w, h;
} RenderArea;

/* The shared body of the RGBA draws: the size tests (a tile's before
 * anything else, the page's from the list's bounds), and the outs written
 * only on success. */
static uint8_t *draw_area(ContextHolder *worker, const BridgePageList *kept, int use_parts, float scale,
                          RenderArea area, const BridgePixelSink *sink, int32_t headroom, int32_t *width,
                          int32_t *height, int32_t *stride, int32_t *err)
{
    fz_context *ctx;
    uint8_t *volatile out = NULL;
    DrawSource source;
    int32_t w, h, s = 0;
    if (!area.whole_page && mupdf_check_tile_size(scale, area.w, area.h) != BRIDGE_OK)
    {
        *err = BRIDGE_ERR_TOO_LARGE;
        return NULL;
    }
    if (!worker || !kept || !sink || !sink->alloc)
    {
        set_render_error(err);
        return NULL;
    }
    if (area.whole_page)
    {
        /* The area was passed by value, so filling in the corner changes only this copy. */
        area.x = kept->bounds[0];
        area.y = kept->bounds[1];
        /* Bounds of 0, 0, 612, 792 at scale 2 give 1224 by 1584 pixels. */
        w = pixels_from_float(scale * kept->bounds[2] - scale * kept->bounds[0] + 0.5f);
        h = w >= 1 ? pixels_from_float(scale * kept->bounds[3] - scale * kept->bounds[1] + 0.5f) : 0;
    }
    else
    {
        w = pixels_from_float(scale * area.w + 0.5f);
        h = pixels_from_float(scale * area.h + 0.5f);
    }
    /* The first size test for a whole page, and the last gate before pixels are allocated. */
    if (!size_fits(w, h))
    {
        *err = BRIDGE_ERR_TOO_LARGE;
        return NULL;
    }
    ctx = worker->ctx;
    source.kept = kept;
    source.use_parts = use_parts;
    /* What the pixels cover in page space, a point wider for rounding. */
    source.covered =
        fz_make_rect(area.x - 1, area.y - 1, area.x + (float)w / scale + 1, area.y + (float)h / scale + 1);
    /* The matrix scales and then moves the area's corner to pixel (0, 0). For a tile at (100, 50)
       with scale 2, that corner scales to (200, 100) and is shifted back by the same amount. If
       the tile is 400 pixels wide, `covered` runs from x 99 to 301. */
    fz_try(ctx)
        out = draw_rgba(ctx, &source,
                        fz_concat(fz_scale(scale, scale), fz_translate(-area.x * scale, -area.y * scale)), w, h,
                        sink, headroom, &s);
    fz_catch(ctx)
    {
        set_render_error(err);
        return NULL;
    }
    *width = w;
    *height = h;
    *stride = s;
    *err = BRIDGE_OK;
    return out;
}

/* Works from a kept list alone, so `worker` may be another context than the one that kept it. The
   parts are used here, unlike in the one-call renders. */
uint8_t *mupdf_draw_page_rgba_into(ContextHolder *worker, const BridgePageList *list, float scale,
                                   const BridgePixelSink *sink, int32_t headroom, int32_t *width, int32_t *height,
                                   int32_t *stride, int32_t *err)
{
    const RenderArea whole = {1, 0, 0, 0, 0};
    return draw_area(worker, list, 1, scale, whole, sink, headroom, width, height, stride, err);
}

uint8_t *mupdf_draw_tile_rgba_into(ContextHolder *worker, const BridgePageList *list, float scale, float x,
                                   float y, float w, float h, const BridgePixelSink *sink, int32_t headroom,
                                   int32_t *width, int32_t *height, int32_t *stride, int32_t *err)
{
    const RenderArea tile = {0, x, y, w, h};
    return draw_area(worker, list, 1, scale, tile, sink, headroom, width, height, stride, err);
}

/* A render in one call on one context: the page's whole list kept, drawn
 * and let go. A tile over the limits is refused before MuPDF is called. */
static uint8_t *render_rgba_area(ContextHolder *holder, BridgeDocument *doc, int32_t page, float scale,
                                 RenderArea area, const BridgePixelSink *sink, int32_t headroom, int32_t *width,
                                 int32_t *height, int32_t *stride, int32_t *err)
{
    BridgePageList *list;
    uint8_t *out;
    /* Repeated in draw_area, but tested here first so that an oversized tile does not cost the
       building of a display list. */
    if (!area.whole_page && mupdf_check_tile_size(scale, area.w, area.h) != BRIDGE_OK)
    {
        *err = BRIDGE_ERR_TOO_LARGE;
        return NULL;
    }
    /* Likewise tested before the list is made, since a draw without an allocator could not
       succeed. */
    if (!sink || !sink->alloc)
    {
        set_render_error(err);
        return NULL;
    }
    list = mupdf_keep_page_list(holder, doc, page, err);
    if (!list)
        return NULL;
    /* Draws on the context that kept the list, with the parts switched off. */
    out = draw_area(holder, list, 0, scale, area, sink, headroom, width, height, stride, err);
    /* `out` does not depend on the list, so the list can go whether or not the draw succeeded. */
    mupdf_drop_page_list(holder, list);
    return out;
}

uint8_t *mupdf_render_page_rgba_into(ContextHolder *holder, BridgeDocument *doc, int32_t page, float scale,
                                     const BridgePixelSink *sink, int32_t headroom, int32_t *width,
                                     int32_t *height, int32_t *stride, int32_t *err)
{
    const RenderArea whole = {1, 0, 0, 0, 0};
    return render_rgba_area(holder, doc, page, scale, whole, sink, headroom, width, height, stride, err);
}

/* With no headroom the returned pointer is the first pixel as well as the block to free. */
uint8_t *mupdf_render_page_rgba(ContextHolder *holder, BridgeDocument *doc, int32_t page, float scale,
                                int32_t *width, int32_t *height, int32_t *stride, int32_t *err)
{
    return mupdf_render_page_rgba_into(holder, doc, page, scale, &malloc_sink, 0, width, height, stride, err);
}

/* Runs the page directly into a pixmap of the tile's size, without a kept list. The size is tested
   before the document, so an oversized tile reports that error even with no document. */
uint8_t *mupdf_render_tile_png(ContextHolder *holder, BridgeDocument *doc, int32_t page, float scale, float x,
                               float y, float w, float h, int32_t *size, int32_t *err)
{
    fz_context *ctx = holder->ctx;
    fz_page *volatile p = NULL;
    fz_pixmap *volatile pix = NULL;
    fz_device *volatile dev = NULL;
    uint8_t *volatile out = NULL;
    const int32_t width = pixels_from_float(scale * w + 0.5f);
    const int32_t height = pixels_from_float(scale * h + 0.5f);
    const fz_matrix ctm = fz_concat(fz_scale(scale, scale), fz_translate(-x * scale, -y * scale));
    if (!size_fits(width, height))
    {
        *err = BRIDGE_ERR_TOO_LARGE;
        return NULL;
    }
    if (!doc || !doc->document)
    {
        set_render_error(err);
        return NULL;
    }
    fz_try(ctx)
    {
        pix = fz_new_pixmap_with_bbox(ctx, fz_device_rgb(ctx), fz_make_irect(0, 0, width, height), NULL, 0);
        /* A new pixmap's contents are undefined, and the page paints only where it has marks, so
           the white background must be laid first. */
        fz_clear_pixmap_with_value(ctx, pix, 255);
        dev = fz_new_draw_device(ctx, fz_identity, pix);
        p = fz_load_page(ctx, doc->document, page);
        fz_run_page(ctx, p, dev, ctm, NULL);
        /* Must come before encoding, so that the pixmap holds the finished drawing. */
        fz_close_device(ctx, dev);
        out = png_block(ctx, pix, size);
    }
    /* After an early failure some of these are still NULL, which the drops accept. */
    fz_always(ctx)
    {
        fz_drop_device(ctx, dev);
        fz_drop_page(ctx, p);
        fz_drop_pixmap(ctx, pix);
    }
    fz_catch(ctx)
    {
        set_render_error(err);
        return NULL;
    }
    *err = BRIDGE_OK;
    return out;
}

/* The tile's corner and size are in page units before scaling; the pixel size comes back in
   `width` and `height`. */
uint8_t *mupdf_render_tile_rgba_into(ContextHolder *holder, BridgeDocument *doc, int32_t page, float scale,
                                     float x, float y, float w, float h, const BridgePixelSink *sink,
                                     int32_t headroom, int32_t *width, int32_t *height, int32_t *stride,
                                     int32_t *err)
{
    const RenderArea tile = {0, x, y, w, h};
    return render_rgba_area(holder, doc, page, scale, tile, sink, headroom, width, height, stride, err);
}

/* As with the whole page, the result is a malloc block whose first byte is the first pixel. */
uint8_t *mupdf_render_tile_rgba(ContextHolder *holder, BridgeDocument *doc, int32_t page, float scale, float x,
                                float y, float w, float h, int32_t *width, int32_t *height, int32_t *stride,
                                int32_t *err)
{
    return mupdf_render_tile_rgba_into(holder, doc, page, scale, x, y, w, h, &malloc_sink, 0, width, height,
                                       stride, err);
}
