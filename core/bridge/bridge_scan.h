/* Page areas rendered in gray for recognition. The pixels are plain memory
 * that holds no MuPDF object, so another thread (and the recognition module,
 * which never sees MuPDF) may read them. */
#ifndef BREV_BRIDGE_SCAN_H
#define BREV_BRIDGE_SCAN_H

#include <stdint.h>

#include "bridge/bridge_document.h"

#ifdef __cplusplus
extern "C" {
#endif

/* `width` * `height` gray bytes, rows top first, no padding; raster pixel
 * (0, 0) lies at (x0, y0) of the page scaled by `scale` pixels per point. */
typedef struct GrayScan {
    unsigned char *gray;
    int32_t width, height;
    float scale;
    int32_t x0, y0;
} GrayScan;

struct fz_context;
struct fz_page;

/* Renders `area` (x0, y0, x1, y1 in page space) of a loaded page at `scale`,
 * lowered as far as needed to keep the raster within `max_side` pixels a side
 * and `max_pixels` in all. The caller frees it with bridge_free_scan.
 * Raises nothing: NULL on any failure. */
GrayScan *bridge_render_scan_area(struct fz_context *ctx, struct fz_page *page, const float area[4], float scale,
                                  int32_t max_side, int64_t max_pixels);

/* The same for page `page` of an open document; `area` NULL renders the
 * whole page, else the area is clipped to the page. NULL on any failure. */
GrayScan *bridge_render_scan(ContextHolder *holder, BridgeDocument *doc, int32_t page, const float *area,
                             float scale, int32_t max_side, int64_t max_pixels);

/* The highest resolution, in pixels per point, of the images drawn over
 * `area` of the page (clipped to it when `area` is not NULL), so that a
 * scan can be rendered at the pixels it was made of; 0 when no image lies
 * there or on failure. */
float bridge_scan_resolution(ContextHolder *holder, BridgeDocument *doc, int32_t page, const float *area);

/* Ignores NULL. */
void bridge_free_scan(GrayScan *scan);

#ifdef __cplusplus
}
#endif

#endif
