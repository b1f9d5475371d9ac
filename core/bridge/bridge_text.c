/* Page text, page characters, region text, outline and metadata, all from
 * the text layer; pages without one are recognised above the bridge. */
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "bridge/bridge_internal.h"
#include "bridge/bridge_text.h"

/* The buffer's bytes in a new NUL-terminated block (caller frees); NULL when
 * it is empty. */
static char *buffer_text(fz_context *ctx, fz_buffer *buf, int32_t *len)
{
    unsigned char *data = NULL;
    size_t size = fz_buffer_storage(ctx, buf, &data);
    char *out;
    /* A length above INT32_MAX can't be reported through the int32_t `len`, so it is refused like
       an empty buffer. Each NULL return leaves *len alone, so callers set it to 0 beforehand. */
    if (size == 0 || size > INT32_MAX)
        return NULL;
    out = malloc(size + 1);
    if (!out)
        return NULL;
    memcpy(out, data, size);
    out[size] = 0;
    *len = (int32_t)size;
    return out;
}

/* Returns a malloc'd copy, so the MuPDF buffer can be dropped before returning. A page without
   text and a failed load look the same to the caller: NULL with *len 0. */
char *mupdf_page_text(ContextHolder *holder, BridgeDocument *doc, int32_t page, int32_t *len)
{
    fz_context *ctx;
    /* Volatile because it is assigned inside fz_try and read after a possible longjmp, when a
       plain local could hold a stale value. The same holds for the other volatile locals below. */
    fz_buffer *volatile buf = NULL;
    char *volatile out = NULL;
    if (!holder || !doc || !len)
        return NULL;
    *len = 0;
    ctx = holder->ctx;
    fz_try(ctx)
    {
        fz_stext_options opts;
        memset(&opts, 0, sizeof opts);
        buf = fz_new_buffer_from_page_number(ctx, doc->document, page, &opts);
        out = buffer_text(ctx, buf, len);
    }
    fz_always(ctx)
    {
        fz_drop_buffer(ctx, buf);
    }
    fz_catch(ctx)
    {
        free(out);
        *len = 0;
        return NULL;
    }
    return out;
}

/* The page's structured text under the identity transform, zero options. */
static fz_stext_page *page_stext(fz_context *ctx, fz_page *page, fz_rect bounds)
{
    /* Created before fz_try, as nothing else needs releasing if this throws. On success the caller
       owns the page and drops it. */
    fz_stext_page *volatile text = fz_new_stext_page(ctx, bounds);
    fz_device *volatile dev = NULL;
    fz_try(ctx)
    {
        fz_stext_options opts;
        memset(&opts, 0, sizeof opts);
        dev = fz_new_stext_device(ctx, text, &opts);
        fz_run_page(ctx, page, dev, fz_identity, NULL);
        /* Closing lets the device finish its pending text before the page is read; dropping alone
           is the cleanup for the error path. */
        fz_close_device(ctx, dev);
    }
    fz_always(ctx)
    {
        fz_drop_device(ctx, dev);
    }
    fz_catch(ctx)
    {
        fz_drop_stext_page(ctx, text);
        /* Passes the error on to the caller's own fz_try, so callers never see a half-built page. */
        fz_rethrow(ctx);
    }
    return text;
}

/* Counts the characters that fill_chars will store. Both must keep the same filter (text blocks,
   codes above 31), as this count sizes the array: a line of 'A', tab (9), 'B' gives 2. */
static int32_t count_chars(fz_stext_page *text)
{
    int32_t n = 0;
    fz_stext_block *block;
    fz_stext_line *line;
    fz_stext_char *ch;
    for (block = text->first_block; block; block = block->next)
    {
        /* The union member u.t is valid only for text blocks, so other kinds are skipped before
           their lines are read. */
        if (block->type != FZ_STEXT_BLOCK_TEXT)
            continue;
        for (line = block->u.t.first_line; line; line = line->next)
            for (ch = line->first_char; ch; ch = ch->next)
                if (ch->c > 31 && n < INT32_MAX)
                    ++n;
    }
    return n;
}

static void fill_chars(fz_stext_page *text, PageCharBox *boxes, int32_t capacity)
{
    int32_t n = 0;
    fz_stext_block *block;
    fz_stext_line *line;
    fz_stext_char *ch;
    for (block = text->first_block; block && n < capacity; block = block->next)
    {
        if (block->type != FZ_STEXT_BLOCK_TEXT)
            continue;
        for (line = block->u.t.first_line; line && n < capacity; line = line->next)
            for (ch = line->first_char; ch && n < capacity; ch = ch->next)
            {
                PageCharBox *box;
                if (ch->c <= 31)
                    continue;
                box = &boxes[n++];
                /* fz_runetochar writes the encoded bytes without a terminator, so the field is
                   cleared first: 'é' fills two bytes and the rest stay 0. */
                memset(box->utf8, 0, sizeof box->utf8);
                fz_runetochar(box->utf8, ch->c);
                /* The box comes from two opposite corners of the character's quad, upper left and
                   lower right, in page space since the text was run under the identity transform. */
                box->x0 = ch->quad.ul.x;
                box->y0 = ch->quad.ul.y;
                box->x1 = ch->quad.lr.x;
                box->y1 = ch->quad.lr.y;
            }
    }
}

/* Loads the page, builds its text, then walks it twice: once to size the array, once to fill it.
   The result is the number of boxes in *out, which the caller owns; 0 with *out NULL covers a page
   without characters, failed allocation and MuPDF errors. */
int32_t mupdf_page_chars(ContextHolder *holder, BridgeDocument *doc, int32_t page, PageCharBox **out)
{
    fz_context *ctx;
    fz_page *volatile p = NULL;
    fz_stext_page *volatile text = NULL;
    PageCharBox *volatile boxes = NULL;
    volatile int32_t count = 0;
    if (!holder || !doc || !out)
        return 0;
    *out = NULL;
    ctx = holder->ctx;
    fz_try(ctx)
    {
        fz_rect bounds;
        p = fz_load_page(ctx, doc->document, page);
        bounds = fz_bound_page(ctx, p);
        text = page_stext(ctx, p, bounds);
        count = count_chars(text);
        if (count > 0)
        {
            boxes = malloc((size_t)count * sizeof *boxes);
            if (!boxes)
                count = 0;
            else
                fill_chars(text, boxes, count);
        }
    }
    fz_always(ctx)
    {
        fz_drop_stext_page(ctx, text);
        fz_drop_page(ctx, p);
    }
    fz_catch(ctx)
    {
        free(boxes);
        return 0;
    }
    if (count == 0)
        return 0;
    *out = boxes;
    return count;
}

/* The isfinite tests matter because NaN and infinities would make the later comparisons
   meaningless. Zero or negative width or height is refused too. */
int mupdf_region_is_usable(float x, float y, float w, float h)
{
    return isfinite(x) && isfinite(y) && isfinite(w) && isfinite(h) && w > 0 && h > 0;
}

/* Rectangles that merely touch don't overlap: a box starting at x0 = 10 is outside a region with x
   = 0, w = 10, since 10 <= 10. */
static int overlaps(fz_rect box, float x, float y, float w, float h)
{
    return !(x + w <= box.x0 || x >= box.x1 || y + h <= box.y0 || y >= box.y1);
}

/* Appends the characters whose centres lie in the rectangle, one space after
 * every line that gave one. */
static void append_region_chars(fz_context *ctx, fz_stext_page *text, float x, float y, float w, float h,
                                fz_buffer *buf)
{
    fz_stext_block *block;
    fz_stext_line *line;
    fz_stext_char *ch;
    for (block = text->first_block; block; block = block->next)
    {
        /* Testing the block and line boxes first spares the walk over characters that lie far from
           the region. */
        if (block->type != FZ_STEXT_BLOCK_TEXT || !overlaps(block->bbox, x, y, w, h))
            continue;
        for (line = block->u.t.first_line; line; line = line->next)
        {
            int32_t in_line = 0;
            if (!overlaps(line->bbox, x, y, w, h))
                continue;
            for (ch = line->first_char; ch; ch = ch->next)
            {
                float cx = (ch->quad.ul.x + ch->quad.lr.x) / 2;
                float cy = (ch->quad.ul.y + ch->quad.lr.y) / 2;
                /* The edges count as inside. A character from x 10 to 20 has its centre at 15, so
                   a region with x = 0 takes it at w = 15 but not at w = 14. */
                if (x <= cx && cx <= x + w && y <= cy && cy <= y + h)
                {
                    fz_append_rune(ctx, buf, ch->c);
                    ++in_line;
                }
            }
            /* The space keeps words of neighbouring lines apart; it also follows the last line, so
               "Hi" comes back as "Hi ". A region that catches no character leaves the buffer
               empty, which becomes NULL. */
            if (in_line > 0)
                fz_append_byte(ctx, buf, ' ');
        }
    }
}

char *mupdf_extract_text_in_region(ContextHolder *holder, BridgeDocument *doc, int32_t page, float x, float y,
                                   float w, float h, int32_t *len)
{
    fz_context *ctx;
    fz_page *volatile p = NULL;
    fz_stext_page *volatile text = NULL;
    fz_buffer *volatile buf = NULL;
    char *volatile out = NULL;
    if (!holder || !doc || !len)
        return NULL;
    *len = 0;
    if (!mupdf_region_is_usable(x, y, w, h))
        return NULL;
    ctx = holder->ctx;
    fz_try(ctx)
    {
        p = fz_load_page(ctx, doc->document, page);
        text = page_stext(ctx, p, fz_bound_page(ctx, p));
        /* 1024 is only the starting capacity; the buffer grows as characters are appended. */
        buf = fz_new_buffer(ctx, 1024);
        append_region_chars(ctx, text, x, y, w, h, buf);
        out = buffer_text(ctx, buf, len);
    }
    fz_always(ctx)
    {
        fz_drop_buffer(ctx, buf);
        fz_drop_stext_page(ctx, text);
        fz_drop_page(ctx, p);
    }
    fz_catch(ctx)
    {
        free(out);
        *len = 0;
        return NULL;
    }
    return out;
}

/* A growable stack of outline nodes still to visit. */
typedef struct OutlineStack {
    /* The array belongs to the stack and is released with fz_free; the nodes are borrowed from the
       outline tree, which must outlive the walk. */
    fz_outline **items;
    int n, cap;
} OutlineStack;

static void outline_push(fz_context *ctx, OutlineStack *s, fz_outline *node)
{
    if (s->n == s->cap)
    {
        int cap = s->cap ? s->cap * 2 : 32;
        /* Capacity goes 32, 64, 128. fz_realloc_array throws on failure before either field
           changes, so the old array can still be freed by the caller's cleanup. */
        s->items = fz_realloc_array(ctx, s->items, cap, fz_outline *);
        s->cap = cap;
    }
    s->items[s->n++] = node;
}

/* Depth-first, pre-order: each entry, its descendants, then its next
 * sibling; without recursion, so a deep outline cannot exhaust the stack.
 * With `items` NULL it only counts. */
static int32_t bridge_outline_flatten(fz_context *ctx, fz_document *doc, fz_outline *node, OutlineStack *stack,
                                      OutlineItem *items, int32_t page_count)
{
    int32_t n = 0;
    while (node || stack->n > 0)
    {
        /* A branch has ended, so the walk resumes at the sibling saved last. For A with children B
           and C, followed by D: A pushes D, B and C are visited, then D is popped, giving 4
           entries. */
        if (!node)
            node = stack->items[--stack->n];
        if (items)
        {
            /* MuPDF reports page 0 for external links: they lead to no page. */
            int page = node->uri && !fz_is_external_link(ctx, node->uri)
                           ? fz_page_number_from_location(ctx, doc, node->page)
                           : -1;
            items[n].title = NULL;
            if (node->title)
            {
                items[n].title = malloc(strlen(node->title) + 1);
                if (!items[n].title)
                    fz_throw(ctx, FZ_ERROR_GENERIC, "Out of memory copying outline title");
                strcpy(items[n].title, node->title);
            }
            /* Pages count from 0: with page_count 10, page 9 is kept and 10 becomes -1. */
            items[n].page = page >= 0 && page < page_count ? page : -1;
        }
        ++n;
        if (node->down)
        {
            /* Only a node with both children and a sibling needs the stack, so long flat lists
               never grow it. */
            if (node->next)
                outline_push(ctx, stack, node->next);
            node = node->down;
        }
        else
            node = node->next;
    }
    return n;
}

static int32_t bridge_outline_count(fz_context *ctx, fz_document *doc, fz_outline *root, OutlineStack *stack)
{
    return bridge_outline_flatten(ctx, doc, root, stack, NULL, 0);
}

/* Flattens the outline in two passes, one to count and one to fill. Titles are copied, so the tree
   is dropped before returning. *out is written only when the result is above 0; otherwise it keeps
   the caller's value. */
int32_t mupdf_load_outline(ContextHolder *holder, BridgeDocument *doc, OutlineItem **out)
{
    fz_context *ctx;
    fz_outline *volatile root = NULL;
    OutlineItem *volatile items = NULL;
    volatile int32_t count = 0;
    OutlineStack stack = {NULL, 0, 0};
    OutlineStack *volatile sp = &stack;
    if (!holder || !doc || !out)
        return 0;
    ctx = holder->ctx;
    fz_try(ctx)
    {
        int32_t pages = fz_count_pages(ctx, doc->document);
        root = fz_load_outline(ctx, doc->document);
        if (root)
        {
            count = bridge_outline_count(ctx, doc->document, root, sp);
            /* Zeroed memory is needed for cleanup: if a title copy throws midway, the entries not
               yet reached have NULL titles and mupdf_free_outline can still walk all `count` of
               them. */
            items = calloc((size_t)count, sizeof *items);
            if (!items)
                fz_throw(ctx, FZ_ERROR_GENERIC, "Out of memory allocating outline");
            /* Restarts the stack for the second pass while keeping the array the first pass grew. */
            sp->n = 0;
            bridge_outline_flatten(ctx, doc->document, root, sp, items, pages);
        }
    }
    fz_always(ctx)
    {
        fz_free(ctx, sp->items);
        fz_drop_outline(ctx, root);
    }
    fz_catch(ctx)
    {
        mupdf_free_outline(items, count);
        return 0;
    }
    if (count <= 0)
        return 0;
    *out = items;
    return count;
}

/* `count` must be the value returned with the array, since it decides how many titles are freed. */
void mupdf_free_outline(OutlineItem *items, int32_t count)
{
    int32_t i;
    if (!items)
        return;
    for (i = 0; i < count; ++i)
        free(items[i].title);
    free(items);
}

char *mupdf_lookup_metadata(ContextHolder *holder, BridgeDocument *doc, const char *key, int32_t *len)
{
    fz_context *ctx;
    char *volatile out = NULL;
    if (!holder || !doc || !key || !len)
        return NULL;
    *len = 0;
    ctx = holder->ctx;
    fz_try(ctx)
    {
        /* With no buffer the call only reports the size needed, terminator included, or a negative
           value for an unknown key. "PDF 1.7" needs 8; a size of 1 is an empty value, treated as
           absent. */
        int need = fz_lookup_metadata(ctx, doc->document, key, NULL, 0);
        if (need > 1)
        {
            out = malloc((size_t)need);
            if (!out)
                fz_throw(ctx, FZ_ERROR_GENERIC, "Out of memory copying metadata");
            fz_lookup_metadata(ctx, doc->document, key, out, need);
            *len = (int32_t)strlen(out);
        }
    }
    fz_catch(ctx)
    {
        free(out);
        *len = 0;
        return NULL;
    }
    if (*len == 0)
    {
        free(out);
        return NULL;
    }
    return out;
}
