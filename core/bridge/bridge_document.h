/* Contexts, documents, page count and bounds.
 *
 * Conventions for every bridge function: the holder comes first, then the
 * document (or another bridge record), then the function's own values; the
 * out `err`, where there is one, comes last and is 0 on success. No MuPDF
 * error ever leaves a bridge function. Memory a function returns belongs to
 * the caller, who releases it with mupdf_free_text (or mupdf_free_outline).
 *
 * A context carries MuPDF's lock callbacks, so that clones of it can work on
 * other threads at once, sharing its resource store. Each context (clone or
 * not) and each document is still used by one thread at a time: the document
 * handle above the bridge serialises the calls on a document, and a page's
 * display list, built under that rule, may then be drawn on any number of
 * threads, each on a clone of its own. Nothing else here locks, apart from
 * the display-list cache of each document. */
#ifndef BREV_BRIDGE_DOCUMENT_H
#define BREV_BRIDGE_DOCUMENT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ContextHolder ContextHolder;
typedef struct BridgeDocument BridgeDocument;

enum {
    BRIDGE_OK = 0,
    BRIDGE_ERR_OPEN = 2,
    BRIDGE_ERR_RENDER = 4,
    BRIDGE_ERR_SAVE = 5,
    BRIDGE_ERR_OVERLAY_DRAW = 6,
    BRIDGE_ERR_CREATE = 7,
    BRIDGE_ERR_OVERLAY_OR_COPY = 8,
    BRIDGE_ERR_TOO_LARGE = 9
};

/* A new context with MuPDF's document handlers; NULL on failure.
 * Caller drops it with mupdf_drop_context after closing its documents. */
ContextHolder *mupdf_new_context(void);
/* A context for another thread that shares the holder's resource store and
 * document handlers; NULL on failure. The holder must not be in use on
 * another thread meanwhile. Clones and the holder may be dropped in any order. */
ContextHolder *mupdf_clone_context(ContextHolder *holder);
/* Ignores NULL. */
void mupdf_drop_context(ContextHolder *holder);

/* Opens any document type MuPDF reads. Caller closes it with
 * mupdf_close_document; NULL with err 2 on failure. */
BridgeDocument *mupdf_open_document(ContextHolder *holder, const char *path, int32_t *err);
/* A new PDF without pages; NULL with err 7 on failure. */
BridgeDocument *mupdf_create_pdf(ContextHolder *holder, int32_t *err);
/* Drops the cached display lists and the document; ignores NULL. */
void mupdf_close_document(ContextHolder *holder, BridgeDocument *doc);

/* Page count; 0 on failure. */
int32_t mupdf_count_pages(ContextHolder *holder, BridgeDocument *doc);
/* Bounds in points (page space); 1 on success, 0 on failure with the out
 * values untouched. */
int32_t mupdf_page_bounds(ContextHolder *holder, BridgeDocument *doc, int32_t page, float *x0, float *y0,
                          float *x1, float *y1);

/* Frees any block a bridge function returned; ignores NULL. */
void mupdf_free_text(void *ptr);

#ifdef __cplusplus
}
#endif

#endif
