/* The bridge's records as its own .c files see them. Only bridge sources
 * include this header: it brings in MuPDF. */
#ifndef BREV_BRIDGE_INTERNAL_H
#define BREV_BRIDGE_INTERNAL_H

#include <pthread.h>
#include <stdatomic.h>

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include "bridge/bridge_document.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { BRIDGE_LIST_SLOTS = 32 };

typedef struct ContextFamily ContextFamily;

struct ContextHolder {
    fz_context *ctx;
    ContextFamily *family; /* the first context, its clones, their mutexes */
};

/* The lists of parts of one page (bridge_page_parts.c), shared by the
 * page's slot and the lists kept for drawing. */
typedef struct PageParts PageParts;

typedef struct DisplayListSlot {
    int32_t page;
    fz_display_list *list;
    float bounds[4];
    int64_t last_used_ns;
    PageParts *parts; /* NULL when the page has too many parts or none could be made */
} DisplayListSlot;

struct BridgeDocument {
    fz_document *document;
    DisplayListSlot slots[BRIDGE_LIST_SLOTS];
    int32_t count;
    pthread_mutex_t lock; /* guards slots and count */
};

/* The page's display list and its bounds from the cache, built on a miss.
 * Call with doc->lock held. The list stays the cache's: a caller that draws
 * after letting the lock go keeps its own reference first. NULL on failure,
 * with the cache unchanged. */
fz_display_list *bridge_get_display_list(fz_context *ctx, BridgeDocument *doc, int32_t page, float bounds[4]);

/* Parts for page `page` of these bounds, none recorded yet; NULL when it
 * would have too many or memory is short. */
PageParts *bridge_new_page_parts(int32_t page, const float bounds[4]);
/* Another reference; ignores NULL. */
PageParts *bridge_keep_page_parts(PageParts *parts);
/* Drops a reference, and the recorded lists with the last; ignores NULL. */
void bridge_drop_page_parts(fz_context *ctx, PageParts *parts);

/* For tests: when on, parts are recorded from the packed paths of the
 * page's list as they are, which MuPDF's list device refuses at times, to
 * show that the tiles of a part that fails still come out right. */
void bridge_parts_keep_packed_paths(int on);

/* Draws the list through ctm onto the pixmap, the pixmap's own rectangle as
 * the scissor. Raises on failure; `cookie` (or NULL) counts the errors that
 * MuPDF skipped over. */
void bridge_paint_list(fz_context *ctx, fz_display_list *list, fz_matrix ctm, fz_pixmap *pix, fz_cookie *cookie);
/* Draws the page-space rectangle `tile` onto the white pixmap: from its
 * part's list (recorded now on its first use) when a part holds it, else
 * from the page's list. When the part cannot be recorded or drawn without an
 * error, the pixmap is whitened and drawn from the page's list, and the
 * failure is written to standard error once for the page. Raises only when
 * the page's own list fails. */
void bridge_paint_tile(fz_context *ctx, PageParts *parts, fz_display_list *page, fz_rect tile, fz_matrix ctm,
                       fz_pixmap *pix);

/* Monotonic clock in nanoseconds, for the cache's use stamps. */
int64_t bridge_now_ns(void);

#ifdef __cplusplus
}
#endif

#endif
