/* The bridge's records as its own .c files see them. Only bridge sources
 * include this header: it brings in MuPDF. */
#ifndef BREV_BRIDGE_INTERNAL_H
#define BREV_BRIDGE_INTERNAL_H

#include <pthread.h>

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

typedef struct DisplayListSlot {
    int32_t page;
    fz_display_list *list;
    float bounds[4];
    int64_t last_used_ns;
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

/* Monotonic clock in nanoseconds, for the cache's use stamps. */
int64_t bridge_now_ns(void);

#ifdef __cplusplus
}
#endif

#endif
