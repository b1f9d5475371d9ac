/* Parts of a page's display list: the page cut into squares of PART_CELL
 * points, each recorded once from the page's list with its square widened by
 * PART_MARGIN on every side as the scissor. A tile no larger than twice the
 * margin lies inside the part of the square holding its centre and is drawn
 * from that part: it walks the nodes near it instead of the whole page, and
 * every node it walks costs MuPDF a reference taken and dropped under the
 * allocation lock that all drawing threads share. */
#include <math.h>
#include <stdlib.h>

#include "bridge/bridge_internal.h"

enum { PART_CELL = 512, PART_MARGIN = 256, MAX_PARTS = 4096 };

struct PageParts {
    pthread_mutex_t lock; /* guards lists and recording */
    pthread_cond_t recorded;
    atomic_int refs;
    float x0, y0;
    int32_t cols, rows;
    fz_display_list **lists;  /* NULL until recorded */
    unsigned char *recording; /* a thread records the part meanwhile */
};

PageParts *bridge_new_page_parts(const float bounds[4])
{
    const double cols = ceil((bounds[2] - bounds[0]) / PART_CELL), rows = ceil((bounds[3] - bounds[1]) / PART_CELL);
    PageParts *parts;
    if (!(cols >= 1 && rows >= 1 && cols * rows <= MAX_PARTS))
        return NULL;
    parts = calloc(1, sizeof *parts);
    if (!parts)
        return NULL;
    parts->lists = calloc((size_t)(cols * rows), sizeof *parts->lists);
    parts->recording = calloc((size_t)(cols * rows), 1);
    if (!parts->lists || !parts->recording || pthread_mutex_init(&parts->lock, NULL) != 0)
    {
        free(parts->lists);
        free(parts->recording);
        free(parts);
        return NULL;
    }
    if (pthread_cond_init(&parts->recorded, NULL) != 0)
    {
        pthread_mutex_destroy(&parts->lock);
        free(parts->lists);
        free(parts->recording);
        free(parts);
        return NULL;
    }
    atomic_init(&parts->refs, 1);
    parts->x0 = bounds[0];
    parts->y0 = bounds[1];
    parts->cols = (int32_t)cols;
    parts->rows = (int32_t)rows;
    return parts;
}

PageParts *bridge_keep_page_parts(PageParts *parts)
{
    if (parts)
        atomic_fetch_add(&parts->refs, 1);
    return parts;
}

void bridge_drop_page_parts(fz_context *ctx, PageParts *parts)
{
    int32_t i;
    if (!parts || atomic_fetch_sub(&parts->refs, 1) != 1)
        return;
    for (i = 0; i < parts->cols * parts->rows; i++)
        fz_drop_display_list(ctx, parts->lists[i]);
    pthread_cond_destroy(&parts->recorded);
    pthread_mutex_destroy(&parts->lock);
    free(parts->lists);
    free(parts->recording);
    free(parts);
}

static fz_rect part_rect(const PageParts *parts, int32_t col, int32_t row)
{
    fz_rect r;
    r.x0 = parts->x0 + (float)col * PART_CELL - PART_MARGIN;
    r.y0 = parts->y0 + (float)row * PART_CELL - PART_MARGIN;
    r.x1 = parts->x0 + (float)(col + 1) * PART_CELL + PART_MARGIN;
    r.y1 = parts->y0 + (float)(row + 1) * PART_CELL + PART_MARGIN;
    return r;
}

static int32_t part_of(const PageParts *parts, fz_rect tile)
{
    const double col = floor(((tile.x0 + tile.x1) / 2 - parts->x0) / PART_CELL);
    const double row = floor(((tile.y0 + tile.y1) / 2 - parts->y0) / PART_CELL);
    fz_rect r;
    if (!(col >= 0 && row >= 0 && col < parts->cols && row < parts->rows))
        return -1;
    r = part_rect(parts, (int32_t)col, (int32_t)row);
    if (tile.x0 < r.x0 || tile.y0 < r.y0 || tile.x1 > r.x1 || tile.y1 > r.y1)
        return -1;
    return (int32_t)row * parts->cols + (int32_t)col;
}

/* The nodes of the page's list that meet the rectangle; NULL on failure. */
static fz_display_list *record_part(fz_context *ctx, fz_display_list *page, fz_rect rect)
{
    fz_display_list *volatile list = NULL;
    fz_device *volatile dev = NULL;
    fz_try(ctx)
    {
        list = fz_new_display_list(ctx, fz_bound_display_list(ctx, page));
        dev = fz_new_list_device(ctx, list);
        fz_run_display_list(ctx, page, dev, fz_identity, rect, NULL);
        fz_close_device(ctx, dev);
    }
    fz_always(ctx)
        fz_drop_device(ctx, dev);
    fz_catch(ctx)
    {
        fz_drop_display_list(ctx, list);
        return NULL;
    }
    return list;
}

fz_display_list *bridge_tile_list(fz_context *ctx, PageParts *parts, fz_display_list *page, fz_rect tile)
{
    const int32_t i = parts ? part_of(parts, tile) : -1;
    fz_display_list *list = NULL;
    if (i < 0)
        return fz_keep_display_list(ctx, page);
    pthread_mutex_lock(&parts->lock);
    /* Another thread records this part: it is ready sooner than the whole
     * page would be drawn. */
    while (parts->recording[i])
        pthread_cond_wait(&parts->recorded, &parts->lock);
    if (parts->lists[i])
        list = fz_keep_display_list(ctx, parts->lists[i]);
    else
        parts->recording[i] = 1;
    pthread_mutex_unlock(&parts->lock);
    if (list)
        return list;
    list = record_part(ctx, page, part_rect(parts, i % parts->cols, i / parts->cols));
    pthread_mutex_lock(&parts->lock);
    parts->lists[i] = list;
    parts->recording[i] = 0;
    pthread_cond_broadcast(&parts->recorded);
    pthread_mutex_unlock(&parts->lock);
    return fz_keep_display_list(ctx, list ? list : page);
}
