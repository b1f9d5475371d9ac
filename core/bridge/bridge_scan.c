/* Page areas rendered in gray for recognition, and the resolution of the
 * images a page was scanned into. */
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

#include "bridge/bridge_internal.h"
#include "bridge/bridge_scan.h"

/* The largest scale not above `scale` whose raster of `area` keeps within the
 * limits; 0 when the area is empty or not finite. */
static float capped_scale(const float area[4], float scale, int32_t max_side, int64_t max_pixels)
{
    double w = (double)area[2] - (double)area[0];
    double h = (double)area[3] - (double)area[1];
    double s = scale, fit;
    if (!isfinite(w) || !isfinite(h) || !isfinite(s) || w <= 0 || h <= 0 || s <= 0)
        return 0;
    fit = fmin((double)max_side / (w * s), (double)max_side / (h * s));
    fit = fmin(fit, sqrt((double)max_pixels / (w * s * h * s)));
    if (fit < 1)
        s *= fit * 0.999;
    return (float)s;
}

/* The raster's bytes, freed with free(). Fresh memory is faulted in a page
 * at a time as the render first touches it, which on a page-sized raster
 * costs about as much as the drawing; in huge pages, where the system
 * grants them, it takes a handful of faults instead of thousands. */
static unsigned char *raster_bytes(size_t n)
{
#if defined(MADV_HUGEPAGE)
    const size_t huge = (size_t)2 << 20;
    void *p = NULL;
    if (n >= huge && posix_memalign(&p, huge, n) == 0)
    {
        (void)madvise(p, n, MADV_HUGEPAGE); /* advice only */
        return p;
    }
#endif
    return malloc(n);
}

/* Draws the area of the page in gray, without alpha, straight into the
 * raster's own buffer, so no MuPDF object outlives the call. */
static int draw_gray(fz_context *ctx, fz_page *page, const float area[4], GrayScan *r)
{
    fz_pixmap *volatile pix = NULL;
    fz_device *volatile dev = NULL;
    fz_try(ctx)
    {
        fz_matrix ctm = fz_scale(r->scale, r->scale);
        fz_irect b = fz_round_rect(fz_transform_rect(fz_make_rect(area[0], area[1], area[2], area[3]), ctm));
        if (b.x1 <= b.x0 || b.y1 <= b.y0)
            fz_throw(ctx, FZ_ERROR_GENERIC, "empty OCR raster");
        r->x0 = b.x0;
        r->y0 = b.y0;
        r->width = b.x1 - b.x0;
        r->height = b.y1 - b.y0;
        r->gray = raster_bytes((size_t)r->width * (size_t)r->height);
        if (!r->gray)
            fz_throw(ctx, FZ_ERROR_GENERIC, "out of memory for the OCR raster");
        pix = fz_new_pixmap_with_bbox_and_data(ctx, fz_device_gray(ctx), b, NULL, 0, r->gray);
        memset(r->gray, 255, (size_t)r->width * (size_t)r->height);
        dev = fz_new_draw_device(ctx, fz_identity, pix);
        fz_run_page(ctx, page, dev, ctm, NULL);
        fz_close_device(ctx, dev);
    }
    fz_always(ctx)
    {
        fz_drop_device(ctx, dev);
        fz_drop_pixmap(ctx, pix);
    }
    fz_catch(ctx)
    {
        return 0;
    }
    return 1;
}

void bridge_free_scan(GrayScan *scan)
{
    if (!scan)
        return;
    free(scan->gray);
    free(scan);
}

GrayScan *bridge_render_scan_area(struct fz_context *ctx, struct fz_page *page, const float area[4], float scale,
                                  int32_t max_side, int64_t max_pixels)
{
    GrayScan *r;
    float s = capped_scale(area, scale, max_side, max_pixels);
    if (s <= 0)
        return NULL;
    r = calloc(1, sizeof *r);
    if (!r)
        return NULL;
    r->scale = s;
    if (!draw_gray(ctx, page, area, r))
    {
        bridge_free_scan(r);
        return NULL;
    }
    return r;
}

/* The page's bounds, narrowed to `area` when one is given. */
static fz_rect scan_area(fz_context *ctx, fz_page *page, const float *area)
{
    fz_rect b = fz_bound_page(ctx, page);
    if (area)
        b = fz_intersect_rect(b, fz_make_rect(area[0], area[1], area[2], area[3]));
    return b;
}

GrayScan *bridge_render_scan(ContextHolder *holder, BridgeDocument *doc, int32_t page, const float *area,
                             float scale, int32_t max_side, int64_t max_pixels)
{
    fz_context *ctx;
    fz_page *volatile p = NULL;
    GrayScan *volatile scan = NULL;
    if (!holder || !doc)
        return NULL;
    ctx = holder->ctx;
    fz_try(ctx)
    {
        fz_rect b;
        float a[4];
        p = fz_load_page(ctx, doc->document, page);
        b = scan_area(ctx, p, area);
        a[0] = b.x0, a[1] = b.y0, a[2] = b.x1, a[3] = b.y1;
        scan = bridge_render_scan_area(ctx, p, a, scale, max_side, max_pixels);
    }
    fz_always(ctx)
    {
        fz_drop_page(ctx, p);
    }
    fz_catch(ctx)
    {
        bridge_free_scan(scan);
        return NULL;
    }
    return scan;
}

/* A device that only notes the densest image drawn over an area. */
typedef struct ResolutionDevice {
    fz_device super;
    fz_rect area;
    float best;
} ResolutionDevice;

static void note_image(fz_context *ctx, fz_device *dev, fz_image *image, fz_matrix ctm)
{
    ResolutionDevice *d = (ResolutionDevice *)dev;
    fz_rect placed = fz_transform_rect(fz_unit_rect, ctm);
    float across = hypotf(ctm.a, ctm.b), down = hypotf(ctm.c, ctm.d), density;
    (void)ctx;
    if (fz_is_empty_rect(fz_intersect_rect(placed, d->area)) || across <= 0 || down <= 0)
        return;
    density = fminf((float)image->w / across, (float)image->h / down);
    if (isfinite(density) && density > d->best)
        d->best = density;
}

static void resolution_fill_image(fz_context *ctx, fz_device *dev, fz_image *image, fz_matrix ctm, float alpha,
                                  fz_color_params params)
{
    (void)alpha, (void)params;
    note_image(ctx, dev, image, ctm);
}

static void resolution_fill_image_mask(fz_context *ctx, fz_device *dev, fz_image *image, fz_matrix ctm,
                                       fz_colorspace *cs, const float *color, float alpha, fz_color_params params)
{
    (void)cs, (void)color, (void)alpha, (void)params;
    note_image(ctx, dev, image, ctm);
}

float bridge_scan_resolution(ContextHolder *holder, BridgeDocument *doc, int32_t page, const float *area)
{
    fz_context *ctx;
    fz_page *volatile p = NULL;
    ResolutionDevice *volatile dev = NULL;
    volatile float best = 0;
    if (!holder || !doc)
        return 0;
    ctx = holder->ctx;
    fz_try(ctx)
    {
        p = fz_load_page(ctx, doc->document, page);
        dev = fz_new_derived_device(ctx, ResolutionDevice);
        dev->area = scan_area(ctx, p, area);
        dev->super.fill_image = resolution_fill_image;
        dev->super.fill_image_mask = resolution_fill_image_mask;
        fz_run_page(ctx, p, &dev->super, fz_identity, NULL);
        fz_close_device(ctx, &dev->super);
        best = dev->best;
    }
    fz_always(ctx)
    {
        fz_drop_device(ctx, (fz_device *)dev);
        fz_drop_page(ctx, p);
    }
    fz_catch(ctx)
    {
        return 0;
    }
    return best;
}
