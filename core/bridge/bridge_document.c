/* Contexts, documents, page count and bounds, and the display-list cache. */
#define _GNU_SOURCE /* adaptive mutexes */
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "bridge/bridge_internal.h"

/* A context, its clones and MuPDF's mutexes (allocator, FreeType, glyph
 * cache) that they share. The first context must outlive its clones (its
 * FreeType library allocates through it), so the family is counted and the
 * first context goes with the last holder, whichever is dropped last. */
struct ContextFamily {
    /* One mutex for each lock number MuPDF defines; the number it passes to the callbacks is the
       index here. */
    pthread_mutex_t mutex[FZ_LOCK_MAX];
    fz_context *first;
    /* Counts ContextHolder records, not threads: 1 for the holder being created, plus 1 for each
       clone. */
    atomic_int holders;
};

/* `user` is the family that mupdf_new_context stored in callbacks.user, so a context and its
   clones all lock the same set. */
static void lock_mutex(void *user, int lock) { pthread_mutex_lock(&((ContextFamily *)user)->mutex[lock]); }

static void unlock_mutex(void *user, int lock) { pthread_mutex_unlock(&((ContextFamily *)user)->mutex[lock]); }

/* MuPDF holds these for a few instructions at a time (every allocation,
 * every reference count), from every drawing thread: a waiter spins a
 * little before it sleeps, which spares most of the sleeps. */
static int init_mutexes(ContextFamily *family)
{
    int i, ok = 1;
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0)
        return 0;
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ADAPTIVE_NP);
    for (i = 0; ok && i < FZ_LOCK_MAX; i++)
        if (pthread_mutex_init(&family->mutex[i], &attr) != 0)
        {
            /* Undoes only the mutexes already made: if number 2 fails, 1 and 0 are destroyed. This
               leaves i at -1, so clearing `ok` is what stops the outer loop from starting again at
               0. */
            while (i-- > 0)
                pthread_mutex_destroy(&family->mutex[i]);
            ok = 0;
        }
    pthread_mutexattr_destroy(&attr);
    return ok;
}

static ContextFamily *new_family(void)
{
    ContextFamily *family = malloc(sizeof *family);
    if (!family)
        return NULL;
    if (!init_mutexes(family))
    {
        free(family);
        return NULL;
    }
    family->first = NULL;
    /* The count starts at 1 on behalf of the holder still to be made, so a failing
       mupdf_new_context can undo everything with a single release_family. */
    atomic_init(&family->holders, 1);
    return family;
}

static void release_family(ContextFamily *family)
{
    int i;
    /* atomic_fetch_sub returns the value before the subtraction, so 1 means that this was the last
       holder. With a first context and two clones the calls see 3, 2 and 1, and only the third one
       tears the family down. */
    if (atomic_fetch_sub(&family->holders, 1) != 1)
        return;
    fz_drop_context(family->first); /* still needs the mutexes */
    for (i = 0; i < FZ_LOCK_MAX; i++)
        pthread_mutex_destroy(&family->mutex[i]);
    free(family);
}

static ContextHolder *new_holder(fz_context *ctx, ContextFamily *family)
{
    ContextHolder *holder = malloc(sizeof *holder);
    if (!holder)
        return NULL;
    holder->ctx = ctx;
    holder->family = family;
    return holder;
}

ContextHolder *mupdf_new_context(void)
{
    ContextFamily *family = new_family();
    fz_locks_context callbacks;
    ContextHolder *holder;
    if (!family)
        return NULL;
    callbacks.user = family;
    callbacks.lock = lock_mutex;
    callbacks.unlock = unlock_mutex;
    /* fz_new_context passes the library's own version. */
    family->first = fz_new_context(NULL, &callbacks, FZ_STORE_DEFAULT);
    if (!family->first)
    {
        /* `first` is still NULL here, which fz_drop_context accepts, so the same release path
           serves this failure too. */
        release_family(family);
        return NULL;
    }
    fz_try(family->first)
        fz_register_document_handlers(family->first);
    fz_catch(family->first)
    {
        release_family(family);
        return NULL;
    }
    holder = new_holder(family->first, family);
    /* The holder owns the family's initial count; without a holder nobody would release it later,
       so it is given back here and NULL is returned. */
    if (!holder)
        release_family(family);
    return holder;
}

ContextHolder *mupdf_clone_context(ContextHolder *holder)
{
    fz_context *ctx;
    ContextHolder *clone;
    if (!holder)
        return NULL;
    /* Any holder of the family will do as the source, a clone included, because the new context
       joins holder->family either way. */
    ctx = fz_clone_context(holder->ctx);
    if (!ctx)
        return NULL;
    clone = new_holder(ctx, holder->family);
    if (!clone)
    {
        fz_drop_context(ctx);
        return NULL;
    }
    /* Counted only once the clone can no longer fail. The caller's own holder keeps the count at 1
       or more until then, so the family cannot vanish in between. */
    atomic_fetch_add(&holder->family->holders, 1);
    return clone;
}

void mupdf_drop_context(ContextHolder *holder)
{
    if (!holder)
        return;
    /* The first context is left alone even when its own holder is dropped, since clones may still
       depend on it; release_family drops it when the count runs out. A clone's context goes at
       once, before the count is lowered, because dropping it still uses the family's mutexes. */
    if (holder->ctx != holder->family->first)
        fz_drop_context(holder->ctx);
    release_family(holder->family);
    free(holder);
}

/* Reports failure by fz_throw instead of NULL, so it must be called inside fz_try. The record
   takes over the document reference only when it returns; after a throw the caller still has to
   drop the document. calloc leaves the slots empty and the count at 0. */
static BridgeDocument *new_bridge_record(fz_context *ctx, fz_document *document)
{
    BridgeDocument *doc = calloc(1, sizeof *doc);
    if (!doc)
        fz_throw(ctx, FZ_ERROR_GENERIC, "Out of memory allocating bridge document");
    if (pthread_mutex_init(&doc->lock, NULL) != 0)
    {
        free(doc);
        fz_throw(ctx, FZ_ERROR_GENERIC, "Out of memory allocating bridge document");
    }
    doc->document = document;
    return doc;
}

BridgeDocument *mupdf_open_document(ContextHolder *holder, const char *path, int32_t *err)
{
    fz_context *ctx = holder->ctx;
    /* Volatile because these are assigned inside fz_try, which is built on setjmp: after a throw,
       an ordinary local could have lost its new value. */
    fz_document *volatile document = NULL;
    BridgeDocument *volatile doc = NULL;
    if (!path)
    {
        *err = BRIDGE_ERR_OPEN;
        return NULL;
    }
    fz_try(ctx)
    {
        document = fz_open_document(ctx, path);
        doc = new_bridge_record(ctx, document);
    }
    fz_catch(ctx)
    {
        /* Reached with NULL when opening failed, which is ignored, or with an open document when
           the record could not be made. */
        fz_drop_document(ctx, document);
        *err = BRIDGE_ERR_OPEN;
        return NULL;
    }
    *err = BRIDGE_OK;
    return doc;
}

BridgeDocument *mupdf_create_pdf(ContextHolder *holder, int32_t *err)
{
    fz_context *ctx = holder->ctx;
    pdf_document *volatile pdf = NULL;
    BridgeDocument *volatile doc = NULL;
    fz_try(ctx)
    {
        pdf = pdf_create_document(ctx);
        /* `super` is the generic fz_document at the head of the PDF, so the other functions treat
           a new PDF like an opened file. */
        doc = new_bridge_record(ctx, &pdf->super);
    }
    fz_catch(ctx)
    {
        pdf_drop_document(ctx, pdf);
        *err = BRIDGE_ERR_CREATE;
        return NULL;
    }
    *err = BRIDGE_OK;
    return doc;
}

void mupdf_close_document(ContextHolder *holder, BridgeDocument *doc)
{
    int32_t i;
    if (!doc)
        return;
    /* No other thread may still be using or waiting for the document: the mutex is destroyed and
       the record freed below. */
    pthread_mutex_lock(&doc->lock);
    /* Slots from `count` onwards were never filled, so they hold nothing to drop. */
    for (i = 0; i < doc->count; i++)
    {
        if (doc->slots[i].list)
            fz_drop_display_list(holder->ctx, doc->slots[i].list);
        bridge_drop_page_parts(holder->ctx, doc->slots[i].parts);
        doc->slots[i].list = NULL;
        doc->slots[i].parts = NULL;
    }
    doc->count = 0;
    pthread_mutex_unlock(&doc->lock);
    pthread_mutex_destroy(&doc->lock);
    fz_drop_document(holder->ctx, doc->document);
    free(doc);
}

int32_t mupdf_count_pages(ContextHolder *holder, BridgeDocument *doc)
{
    fz_context *ctx = holder->ctx;
    volatile int32_t n = 0;
    if (!doc || !doc->document)
        return 0;
    fz_try(ctx)
        n = fz_count_pages(ctx, doc->document);
    fz_catch(ctx)
        n = 0;
    /* Callers can use the result as a loop bound without checking for a negative count. */
    return n < 0 ? 0 : n;
}

int32_t mupdf_page_bounds(ContextHolder *holder, BridgeDocument *doc, int32_t page, float *x0, float *y0,
                          float *x1, float *y1)
{
    fz_context *ctx = holder->ctx;
    fz_page *volatile p = NULL;
    fz_rect r = fz_empty_rect;
    if (!doc || !doc->document || !x0 || !y0 || !x1 || !y1)
        return 0;
    fz_try(ctx)
    {
        p = fz_load_page(ctx, doc->document, page);
        r = fz_bound_page(ctx, p);
    }
    fz_always(ctx)
        fz_drop_page(ctx, p);
    /* Leaves before the out values are written, so they change only when both loading and
       measuring succeeded. */
    fz_catch(ctx)
        return 0;
    *x0 = r.x0;
    *y0 = r.y0;
    *x1 = r.x1;
    *y1 = r.y1;
    return 1;
}

/* Blocks handed to callers must therefore come from malloc or its relatives, not from MuPDF's
   allocator. */
void mupdf_free_text(void *ptr) { free(ptr); }

int64_t bridge_now_ns(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    /* Widened before multiplying so that the product is computed in 64 bits: 2 s and 5 ns give
       2000000005. */
    return (int64_t)ts.tv_sec * 1000000000LL + (int64_t)ts.tv_nsec;
}

/* Records the page once so that it can be replayed without loading it again. The caller owns the
   returned list. */
static fz_display_list *build_display_list(fz_context *ctx, fz_document *document, int32_t page, fz_rect *bounds)
{
    fz_page *volatile p = NULL;
    fz_device *volatile dev = NULL;
    fz_display_list *volatile list = NULL;
    fz_try(ctx)
    {
        p = fz_load_page(ctx, document, page);
        *bounds = fz_bound_page(ctx, p);
        list = fz_new_display_list(ctx, *bounds);
        dev = fz_new_list_device(ctx, list);
        /* Recorded with the identity matrix, so the list stays in page space and the scale is
           chosen when it is drawn. */
        fz_run_page(ctx, p, dev, fz_identity, NULL);
        /* Closing finishes the recording and may throw, so it belongs inside the try; dropping the
           device below only frees it. */
        fz_close_device(ctx, dev);
    }
    fz_always(ctx)
    {
        fz_drop_device(ctx, dev);
        fz_drop_page(ctx, p);
    }
    fz_catch(ctx)
    {
        /* A partly recorded list is discarded, so an incomplete page never reaches the cache. */
        fz_drop_display_list(ctx, list);
        return NULL;
    }
    return list;
}

/* Expects every slot to be filled. Picks the smallest use stamp, and the lower index on a tie:
   stamps 50, 20, 20 in the first three slots, with later ones above 20, give slot 1. */
static int32_t slot_to_replace(const BridgeDocument *doc)
{
    int32_t i, oldest = 0;
    for (i = 1; i < BRIDGE_LIST_SLOTS; i++)
        if (doc->slots[i].last_used_ns < doc->slots[oldest].last_used_ns)
            oldest = i;
    return oldest;
}

fz_display_list *bridge_get_display_list(fz_context *ctx, BridgeDocument *doc, int32_t page, float bounds[4])
{
    int32_t i;
    fz_rect r;
    fz_display_list *list;
    DisplayListSlot *slot;

    for (i = 0; i < doc->count; i++)
    {
        slot = &doc->slots[i];
        if (slot->page == page && slot->list)
        {
            /* A hit renews the stamp, which makes the replacement order least recently used rather
               than oldest built. */
            slot->last_used_ns = bridge_now_ns();
            memcpy(bounds, slot->bounds, sizeof slot->bounds);
            return slot->list;
        }
    }

    /* Built before a slot is chosen, so a page that fails to build does not cost another page its
       cached list. */
    list = build_display_list(ctx, doc->document, page, &r);
    if (!list)
        return NULL;

    /* The count grows to BRIDGE_LIST_SLOTS and stays there; from then on each miss replaces a
       slot. */
    if (doc->count < BRIDGE_LIST_SLOTS)
        slot = &doc->slots[doc->count++];
    else
    {
        slot = &doc->slots[slot_to_replace(doc)];
        /* Gives up only the cache's reference: a drawing thread that kept its own can finish with
           the old list. */
        fz_drop_display_list(ctx, slot->list);
        bridge_drop_page_parts(ctx, slot->parts);
    }
    slot->page = page;
    slot->list = list;
    slot->bounds[0] = r.x0;
    slot->bounds[1] = r.y0;
    slot->bounds[2] = r.x1;
    slot->bounds[3] = r.y1;
    /* Made after the bounds are stored, since it reads them from the slot. It also overwrites the
       pointer to the replaced page's parts, dropped above. */
    slot->parts = bridge_new_page_parts(page, slot->bounds);
    slot->last_used_ns = bridge_now_ns();
    memcpy(bounds, slot->bounds, sizeof slot->bounds);
    return list;
}
