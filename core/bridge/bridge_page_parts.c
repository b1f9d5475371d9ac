/* Parts of a page's display list: the page cut into squares of PART_CELL
 * points, each recorded once from the page's list with its square widened by
 * PART_MARGIN on every side as the scissor. A tile no larger than twice the
 * margin lies inside the part of the square holding its centre and is drawn
 * from that part: it walks the nodes near it instead of the whole page, and
 * every node it walks costs MuPDF a reference taken and dropped under the
 * allocation lock that all drawing threads share.
 *
 * A part is only a faster way to the same pixels: one that cannot be
 * recorded or drawn without an error is given up, and its tiles are drawn
 * from the page's whole list. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "bridge/bridge_internal.h"

enum { PART_CELL = 512, PART_MARGIN = 256, MAX_PARTS = 4096 };

enum { PART_UNRECORDED = 0, PART_RECORDING, PART_RECORDED, PART_GIVEN_UP };

struct PageParts {
    pthread_mutex_t lock; /* guards lists and state */
    pthread_cond_t recorded;
    atomic_int refs;
    atomic_int reported; /* a failure was written for this page */
    int32_t page;
    float x0, y0;
    int32_t cols, rows;
    fz_display_list **lists; /* NULL until recorded */
    unsigned char *state;    /* PART_*, what became of each part */
};

PageParts *bridge_new_page_parts(int32_t page, const float bounds[4])
{
    const double cols = ceil((bounds[2] - bounds[0]) / PART_CELL),
                 rows = ceil((bounds[3] - bounds[1]) / PART_CELL);
    PageParts *parts;
    if (!(cols >= 1 && rows >= 1 && cols * rows <= MAX_PARTS))
        return NULL;
    parts = calloc(1, sizeof *parts);
    if (!parts)
        return NULL;
    parts->lists = calloc((size_t)(cols * rows), sizeof *parts->lists);
    parts->state = calloc((size_t)(cols * rows), 1);
    if (!parts->lists || !parts->state || pthread_mutex_init(&parts->lock, NULL) != 0)
    {
        free(parts->lists);
        free(parts->state);
        free(parts);
        return NULL;
    }
    if (pthread_cond_init(&parts->recorded, NULL) != 0)
    {
        pthread_mutex_destroy(&parts->lock);
        free(parts->lists);
        free(parts->state);
        free(parts);
        return NULL;
    }
    atomic_init(&parts->refs, 1);
    atomic_init(&parts->reported, 0);
    parts->page = page;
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
    free(parts->state);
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

/* MuPDF's messages on one context while a part is recorded or drawn: errors
 * are counted and the first kept instead of printed, so that a failing part
 * is reported once for its page, not once per tile. Other warnings than
 * MuPDF's note that it skipped an error go where they always go. */
typedef struct HeldErrors {
    int count;
    char first[200];
    fz_error_cb *error_cb;
    void *error_user;
    fz_warning_cb *warning_cb;
    void *warning_user;
} HeldErrors;

static void hold_error(void *user, const char *message)
{
    HeldErrors *held = user;
    if (held->count++ == 0)
        snprintf(held->first, sizeof held->first, "%s", message);
}

static void hold_warning(void *user, const char *message)
{
    HeldErrors *held = user;
    if (strncmp(message, "Ignoring error", 14) == 0 || strncmp(message, "... repeated", 12) == 0)
        return;
    if (held->warning_cb)
        held->warning_cb(held->warning_user, message);
}

static void hold_errors(fz_context *ctx, HeldErrors *held)
{
    fz_flush_warnings(ctx);
    held->count = 0;
    held->first[0] = '\0';
    held->error_cb = fz_error_callback(ctx, &held->error_user);
    held->warning_cb = fz_warning_callback(ctx, &held->warning_user);
    fz_set_error_callback(ctx, hold_error, held);
    fz_set_warning_callback(ctx, hold_warning, held);
}

static void release_errors(fz_context *ctx, HeldErrors *held)
{
    fz_flush_warnings(ctx); /* a skipped error's repeats, while still held */
    fz_set_error_callback(ctx, held->error_cb, held->error_user);
    fz_set_warning_callback(ctx, held->warning_cb, held->warning_user);
}

/* MuPDF 1.21's list device packs each path into the room that its node has
 * left. A path handed over unpacked is packed flat when it fits and as a
 * header with pointers when not; one that arrives flat already, as every
 * path replayed from a list does, is refused with "Can't pack a path that
 * small!" when it does not fit, and the part would lose it. A node has less
 * room when it carries the transform and colour that its predecessor in the
 * page's list carried for it, as the first node of a part does. So a part is
 * recorded through a list device whose path entries pass the list device an
 * unpacked copy of each path, as the page's interpreter does. */
typedef struct ListPathEntries {
    void (*fill_path)(fz_context *, fz_device *, const fz_path *, int, fz_matrix, fz_colorspace *, const float *,
                      float, fz_color_params);
    void (*stroke_path)(fz_context *, fz_device *, const fz_path *, const fz_stroke_state *, fz_matrix,
                        fz_colorspace *, const float *, float, fz_color_params);
    void (*clip_path)(fz_context *, fz_device *, const fz_path *, int, fz_matrix, fz_rect);
    void (*clip_stroke_path)(fz_context *, fz_device *, const fz_path *, const fz_stroke_state *, fz_matrix,
                             fz_rect);
} ListPathEntries;

/* The same for every list device: taken from the first one made. */
static ListPathEntries list_entries;
static int list_entries_known;
static pthread_mutex_t list_entries_lock = PTHREAD_MUTEX_INITIALIZER;

static atomic_int keep_packed_paths;

void bridge_parts_keep_packed_paths(int on) { atomic_store(&keep_packed_paths, on); }

static void copy_moveto(fz_context *ctx, void *copy, float x, float y) { fz_moveto(ctx, copy, x, y); }

static void copy_lineto(fz_context *ctx, void *copy, float x, float y) { fz_lineto(ctx, copy, x, y); }

static void copy_curveto(fz_context *ctx, void *copy, float x1, float y1, float x2, float y2, float x3, float y3)
{
    fz_curveto(ctx, copy, x1, y1, x2, y2, x3, y3);
}

static void copy_closepath(fz_context *ctx, void *copy) { fz_closepath(ctx, copy); }

static void copy_quadto(fz_context *ctx, void *copy, float x1, float y1, float x2, float y2)
{
    fz_quadto(ctx, copy, x1, y1, x2, y2);
}

static void copy_curvetov(fz_context *ctx, void *copy, float x2, float y2, float x3, float y3)
{
    fz_curvetov(ctx, copy, x2, y2, x3, y3);
}

static void copy_curvetoy(fz_context *ctx, void *copy, float x1, float y1, float x3, float y3)
{
    fz_curvetoy(ctx, copy, x1, y1, x3, y3);
}

static void copy_rectto(fz_context *ctx, void *copy, float x1, float y1, float x2, float y2)
{
    fz_rectto(ctx, copy, x1, y1, x2, y2);
}

static const fz_path_walker copy_walker = {copy_moveto, copy_lineto,   copy_curveto,  copy_closepath,
                                           copy_quadto, copy_curvetov, copy_curvetoy, copy_rectto};

/* The same segments in a new unpacked path (fz_clone_path does not take
 * flat-packed paths). */
static fz_path *unpacked_copy(fz_context *ctx, const fz_path *path)
{
    fz_path *copy = fz_new_path(ctx);
    fz_try(ctx)
    {
        fz_walk_path(ctx, path, &copy_walker, copy);
        fz_trim_path(ctx, copy);
    }
    fz_catch(ctx)
    {
        fz_drop_path(ctx, copy);
        fz_rethrow(ctx);
    }
    return copy;
}

static void fill_unpacked(fz_context *ctx, fz_device *dev, const fz_path *path, int even_odd, fz_matrix ctm,
                          fz_colorspace *cs, const float *color, float alpha, fz_color_params params)
{
    fz_path *copy = unpacked_copy(ctx, path);
    fz_try(ctx)
        list_entries.fill_path(ctx, dev, copy, even_odd, ctm, cs, color, alpha, params);
    fz_always(ctx)
        fz_drop_path(ctx, copy);
    fz_catch(ctx)
        fz_rethrow(ctx);
}

static void stroke_unpacked(fz_context *ctx, fz_device *dev, const fz_path *path, const fz_stroke_state *stroke,
                            fz_matrix ctm, fz_colorspace *cs, const float *color, float alpha,
                            fz_color_params params)
{
    fz_path *copy = unpacked_copy(ctx, path);
    fz_try(ctx)
        list_entries.stroke_path(ctx, dev, copy, stroke, ctm, cs, color, alpha, params);
    fz_always(ctx)
        fz_drop_path(ctx, copy);
    fz_catch(ctx)
        fz_rethrow(ctx);
}

static void clip_unpacked(fz_context *ctx, fz_device *dev, const fz_path *path, int even_odd, fz_matrix ctm,
                          fz_rect scissor)
{
    fz_path *copy = unpacked_copy(ctx, path);
    fz_try(ctx)
        list_entries.clip_path(ctx, dev, copy, even_odd, ctm, scissor);
    fz_always(ctx)
        fz_drop_path(ctx, copy);
    fz_catch(ctx)
        fz_rethrow(ctx);
}

static void clip_stroke_unpacked(fz_context *ctx, fz_device *dev, const fz_path *path,
                                 const fz_stroke_state *stroke, fz_matrix ctm, fz_rect scissor)
{
    fz_path *copy = unpacked_copy(ctx, path);
    fz_try(ctx)
        list_entries.clip_stroke_path(ctx, dev, copy, stroke, ctm, scissor);
    fz_always(ctx)
        fz_drop_path(ctx, copy);
    fz_catch(ctx)
        fz_rethrow(ctx);
}

static fz_device *new_part_device(fz_context *ctx, fz_display_list *list)
{
    fz_device *dev = fz_new_list_device(ctx, list);
    if (atomic_load(&keep_packed_paths))
        return dev;
    pthread_mutex_lock(&list_entries_lock);
    if (!list_entries_known)
    {
        list_entries.fill_path = dev->fill_path;
        list_entries.stroke_path = dev->stroke_path;
        list_entries.clip_path = dev->clip_path;
        list_entries.clip_stroke_path = dev->clip_stroke_path;
        list_entries_known = 1;
    }
    pthread_mutex_unlock(&list_entries_lock);
    dev->fill_path = fill_unpacked;
    dev->stroke_path = stroke_unpacked;
    dev->clip_path = clip_unpacked;
    dev->clip_stroke_path = clip_stroke_unpacked;
    return dev;
}

/* Runs `run` with a cookie of its own while MuPDF's messages are held; 0 when
 * it threw or MuPDF skipped anything, with the first message in `held`. */
typedef void (*CookieRun)(fz_context *ctx, void *arg, fz_cookie *cookie);

static int run_holding_errors(fz_context *ctx, HeldErrors *held, CookieRun run, void *arg)
{
    volatile int done = 0;
    fz_cookie cookie;
    memset(&cookie, 0, sizeof cookie);
    hold_errors(ctx, held);
    fz_try(ctx)
    {
        run(ctx, arg, &cookie);
        done = cookie.errors == 0;
    }
    fz_always(ctx)
        release_errors(ctx, held);
    fz_catch(ctx)
        done = 0;
    return done;
}

typedef struct {
    fz_display_list *page;
    fz_rect rect;
    fz_display_list *list;
    fz_device *dev;
} Recording;

static void run_recording(fz_context *ctx, void *arg, fz_cookie *cookie)
{
    Recording *r = arg;
    r->list = fz_new_display_list(ctx, fz_bound_display_list(ctx, r->page));
    r->dev = new_part_device(ctx, r->list);
    fz_run_display_list(ctx, r->page, r->dev, fz_identity, r->rect, cookie);
    fz_close_device(ctx, r->dev);
}

/* The nodes of the page's list that meet the rectangle; NULL when MuPDF
 * failed or skipped anything, with its first message in `held`. */
static fz_display_list *record_part(fz_context *ctx, fz_display_list *page, fz_rect rect, HeldErrors *held)
{
    Recording r = {page, rect, NULL, NULL};
    const int recorded = run_holding_errors(ctx, held, run_recording, &r);
    fz_drop_device(ctx, r.dev);
    if (recorded)
        return r.list;
    fz_drop_display_list(ctx, r.list);
    return NULL;
}

static void report_given_up(PageParts *parts, int32_t i, const char *step, const HeldErrors *held)
{
    if (atomic_exchange(&parts->reported, 1))
        return;
    fprintf(stderr,
            "Page %d: the part of the page at column %d, row %d could not be %s (MuPDF: %s); its tiles are "
            "drawn from the page's whole list\n",
            (int)parts->page, (int)(i % parts->cols), (int)(i / parts->cols), step,
            held->first[0] ? held->first : "an error it skipped");
    fflush(stderr);
}

/* Part i's list with a reference of the caller's own, recorded now when no
 * thread has yet; NULL when the part is given up. */
static fz_display_list *part_list(fz_context *ctx, PageParts *parts, fz_display_list *page, int32_t i)
{
    fz_display_list *list = NULL;
    HeldErrors held;
    int record = 0;
    pthread_mutex_lock(&parts->lock);
    /* Another thread records this part: it is ready sooner than the whole
     * page would be drawn. */
    while (parts->state[i] == PART_RECORDING)
        pthread_cond_wait(&parts->recorded, &parts->lock);
    if (parts->lists[i])
        list = fz_keep_display_list(ctx, parts->lists[i]);
    else if (parts->state[i] == PART_UNRECORDED)
    {
        parts->state[i] = PART_RECORDING;
        record = 1;
    }
    pthread_mutex_unlock(&parts->lock);
    if (!record)
        return list;
    list = record_part(ctx, page, part_rect(parts, i % parts->cols, i / parts->cols), &held);
    pthread_mutex_lock(&parts->lock);
    parts->lists[i] = list;
    parts->state[i] = list ? PART_RECORDED : PART_GIVEN_UP;
    pthread_cond_broadcast(&parts->recorded);
    pthread_mutex_unlock(&parts->lock);
    if (!list)
    {
        report_given_up(parts, i, "recorded", &held);
        return NULL;
    }
    return fz_keep_display_list(ctx, list);
}

typedef struct {
    fz_display_list *part;
    fz_matrix ctm;
    fz_pixmap *pix;
} Painting;

static void run_painting(fz_context *ctx, void *arg, fz_cookie *cookie)
{
    const Painting *p = arg;
    bridge_paint_list(ctx, p->part, p->ctm, p->pix, cookie);
}

/* Part i drawn onto the pixmap; 0 when MuPDF failed or skipped anything,
 * with its first message in `held`. */
static int paint_part(fz_context *ctx, fz_display_list *part, fz_matrix ctm, fz_pixmap *pix, HeldErrors *held)
{
    Painting p = {part, ctm, pix};
    return run_holding_errors(ctx, held, run_painting, &p);
}

static void give_up_part(fz_context *ctx, PageParts *parts, int32_t i)
{
    fz_display_list *list;
    pthread_mutex_lock(&parts->lock);
    list = parts->lists[i];
    parts->lists[i] = NULL;
    parts->state[i] = PART_GIVEN_UP;
    pthread_mutex_unlock(&parts->lock);
    fz_drop_display_list(ctx, list);
}

void bridge_paint_tile(fz_context *ctx, PageParts *parts, fz_display_list *page, fz_rect tile, fz_matrix ctm,
                       fz_pixmap *pix)
{
    const int32_t i = parts ? part_of(parts, tile) : -1;
    fz_display_list *part = i < 0 ? NULL : part_list(ctx, parts, page, i);
    if (part)
    {
        HeldErrors held;
        const int painted = paint_part(ctx, part, ctm, pix, &held);
        fz_drop_display_list(ctx, part);
        if (painted)
            return;
        give_up_part(ctx, parts, i);
        report_given_up(parts, i, "drawn", &held);
        fz_clear_pixmap_with_value(ctx, pix, 255);
    }
    bridge_paint_list(ctx, page, ctm, pix, NULL);
}
