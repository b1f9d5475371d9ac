/* Recognition of rendered pages and rectangles with Tesseract. */
#include <math.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <leptonica/allheaders.h>
#include <omp.h>
#include <tesseract/capi.h>

#include "bridge/bridge_internal.h"
#include "bridge/bridge_ocr.h"

struct OcrEngine {
    TessBaseAPI *api;
};

/* Either the gray render or, once cleaned, the binary raster. */
struct OcrRaster {
    unsigned char *gray; /* width * height bytes, no padding */
    PIX *binary;
    int32_t width, height;
    float scale;       /* raster pixels per page unit */
    int32_t x0, y0;    /* the raster's top-left corner at that scale */
};

/* Wall time with at least one engine inside Tesseract: engines on several
 * threads overlap, and their sum would count the same instant twice. */
static pthread_mutex_t busy_lock = PTHREAD_MUTEX_INITIALIZER;
static int busy_engines;
static int64_t busy_since, busy_total;

static int64_t monotonic_ns(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

static void tesseract_enter(void)
{
    pthread_mutex_lock(&busy_lock);
    if (busy_engines++ == 0)
        busy_since = monotonic_ns();
    pthread_mutex_unlock(&busy_lock);
}

static void tesseract_leave(void)
{
    pthread_mutex_lock(&busy_lock);
    if (--busy_engines == 0)
        busy_total += monotonic_ns() - busy_since;
    pthread_mutex_unlock(&busy_lock);
}

int64_t ocr_tesseract_ns(void)
{
    int64_t total;
    pthread_mutex_lock(&busy_lock);
    total = busy_total + (busy_engines ? monotonic_ns() - busy_since : 0);
    pthread_mutex_unlock(&busy_lock);
    return total;
}

/* Tesseract's OpenMP teams spin on every core; beside renders and counts
 * running at the same time that made one page take a minute instead of a
 * second. Its parallel regions run on the calling thread instead. The
 * setting belongs to the thread, so every thread that recognises makes it. */
static void keep_openmp_on_this_thread(void)
{
    omp_set_max_active_levels(0);
}

OcrEngine *ocr_new_engine(void)
{
    OcrEngine *engine = malloc(sizeof *engine);
    int status;
    if (!engine)
        return NULL;
    keep_openmp_on_this_thread();
    tesseract_enter();
    engine->api = TessBaseAPICreate();
    /* A NULL data path lets Tesseract use TESSDATA_PREFIX or its default. */
    status = engine->api ? TessBaseAPIInit3(engine->api, NULL, "eng") : -1;
    tesseract_leave();
    if (status != 0)
    {
        if (engine->api)
            TessBaseAPIDelete(engine->api);
        free(engine);
        return NULL;
    }
    /* Tesseract's per-page diagnostics would flood the error stream. */
    TessBaseAPISetVariable(engine->api, "debug_file", "/dev/null");
    return engine;
}

void ocr_free_engine(OcrEngine *engine)
{
    if (!engine)
        return;
    tesseract_enter();
    TessBaseAPIEnd(engine->api);
    TessBaseAPIDelete(engine->api);
    tesseract_leave();
    free(engine);
}

typedef struct GlyphList {
    OcrGlyph *items;
    int32_t count;
    int32_t capacity;
    int failed;
} GlyphList;

static void glyphs_push(GlyphList *list, const OcrGlyph *g)
{
    if (list->failed)
        return;
    if (list->count == list->capacity)
    {
        int32_t cap = list->capacity ? list->capacity * 2 : 256;
        OcrGlyph *grown = realloc(list->items, (size_t)cap * sizeof *grown);
        if (!grown)
        {
            list->failed = 1;
            return;
        }
        list->items = grown;
        list->capacity = cap;
    }
    list->items[list->count++] = *g;
}

static int utf8_length(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    return 0;
}

/* A symbol may carry several code points: each gets an equal share of the
 * symbol's width, so one glyph is always one character. Control characters
 * and symbols that are not valid UTF-8 are left out. */
static void push_symbol(GlyphList *list, const char *text, int l, int t, int r, int b, int32_t starts, float confidence)
{
    int n = 0, i = 0, pos, len;
    int total = (int)strlen(text);
    for (pos = 0; pos < total; pos += len, ++n)
    {
        len = utf8_length((unsigned char)text[pos]);
        if (len == 0 || pos + len > total)
            return;
    }
    for (pos = 0; pos < total; pos += len, ++i)
    {
        OcrGlyph g;
        float share = (float)(r - l) / (float)n;
        len = utf8_length((unsigned char)text[pos]);
        if ((unsigned char)text[pos] < 32 || (unsigned char)text[pos] == 127)
            continue;
        memset(&g, 0, sizeof g);
        memcpy(g.utf8, text + pos, (size_t)len);
        g.x0 = (float)l + share * (float)i;
        g.x1 = (float)l + share * (float)(i + 1);
        g.y0 = (float)t;
        g.y1 = (float)b;
        g.starts = starts;
        g.confidence = confidence;
        starts = 0;
        glyphs_push(list, &g);
    }
}

/* The median of nine values, by a sorting network of 19 exchanges; the same
 * network serves single bytes and 16-byte vectors. */
#define MEDIAN9(SORT2)                                                                                                \
    SORT2(1, 2) SORT2(4, 5) SORT2(7, 8) SORT2(0, 1) SORT2(3, 4) SORT2(6, 7) SORT2(1, 2) SORT2(4, 5) SORT2(7, 8)     \
    SORT2(0, 3) SORT2(5, 8) SORT2(4, 7) SORT2(3, 6) SORT2(1, 4) SORT2(2, 5) SORT2(4, 7) SORT2(4, 2) SORT2(6, 4)     \
    SORT2(4, 2)

static unsigned char median9(unsigned char *v)
{
#define SORT2_BYTE(a, b) if (v[a] > v[b]) { unsigned char t = v[a]; v[a] = v[b]; v[b] = t; }
    MEDIAN9(SORT2_BYTE)
#undef SORT2_BYTE
    return v[4];
}

/* Medians of row x = from .. to - 1 from the rows above, at and below it;
 * answers the first column left for the caller. */
static int32_t median_row_vectors(const unsigned char *up, const unsigned char *row, const unsigned char *down,
                                  unsigned char *out, int32_t from, int32_t to)
{
    int32_t x = from;
#if defined(__SSE2__)
#define LOAD(p) _mm_loadu_si128((const __m128i *)(const void *)(p))
#define SORT2_VEC(a, b) { __m128i t = _mm_min_epu8(v[a], v[b]); v[b] = _mm_max_epu8(v[a], v[b]); v[a] = t; }
    for (; x + 16 <= to; x += 16)
    {
        __m128i v[9] = {LOAD(up + x - 1),  LOAD(up + x),  LOAD(up + x + 1),   LOAD(row + x - 1), LOAD(row + x),
                        LOAD(row + x + 1), LOAD(down + x - 1), LOAD(down + x), LOAD(down + x + 1)};
        MEDIAN9(SORT2_VEC)
        _mm_storeu_si128((__m128i *)(void *)(out + x), v[4]);
    }
#undef SORT2_VEC
#undef LOAD
#else
    (void)up, (void)row, (void)down, (void)out, (void)to;
#endif
    return x;
}

/* 3 x 3 median of a packed gray raster, in place (edges kept as they are),
 * and the histogram of the result; 0 when memory runs out. */
static int median_denoise(unsigned char *px, int32_t w, int32_t h, uint32_t hist[256])
{
    unsigned char *lines = malloc(2 * (size_t)w), *above = lines, *here = lines + w;
    int32_t x, y;
    if (!lines)
        return 0;
    memset(hist, 0, 256 * sizeof *hist);
    memcpy(above, px, (size_t)w);
    for (y = 0; y < h; ++y)
    {
        unsigned char *row = px + (size_t)y * (size_t)w;
        if (y > 0 && y < h - 1 && w >= 3)
        {
            /* The rows above and at y are read from copies: the raster itself
             * already holds their medians. */
            const unsigned char *down = row + w;
            unsigned char *t;
            memcpy(here, row, (size_t)w);
            for (x = median_row_vectors(above, here, down, row, 1, w - 1); x < w - 1; ++x)
            {
                unsigned char v[9] = {above[x - 1], above[x], above[x + 1], here[x - 1], here[x], here[x + 1],
                                      down[x - 1],  down[x],  down[x + 1]};
                row[x] = median9(v);
            }
            t = above, above = here, here = t;
        }
        for (x = 0; x < w; ++x)
            ++hist[row[x]];
    }
    free(lines);
    return 1;
}
#undef MEDIAN9

/* The contrast stretch maps the levels between the 1st and 99th percentile
 * over 0..255, and Otsu's threshold of the stretched histogram splits ink
 * from paper. Both are monotonic, so together they come down to one level of
 * the denoised raster: below it is ink. */
static int ink_below(const uint32_t counts[256], size_t n)
{
    double hist[256], total = (double)n, seen = 0, sum = 0, sum_b = 0, w_b = 0, best = -1;
    int lut[256];
    int lo = 0, hi = 255, v, threshold = 128;
    for (v = 0; v < 256; ++v)
        hist[v] = (double)counts[v];
    for (v = 0, seen = 0; v < 256; ++v)
        if ((seen += hist[v]) >= total * 0.01)
        {
            lo = v;
            break;
        }
    for (v = 255, seen = 0; v >= 0; --v)
        if ((seen += hist[v]) >= total * 0.01)
        {
            hi = v;
            break;
        }
    for (v = 0; v < 256; ++v)
        lut[v] = v;
    if (hi > lo)
    {
        double stretched[256] = {0};
        for (v = 0; v < 256; ++v)
        {
            lut[v] = v <= lo ? 0 : v >= hi ? 255 : (int)lround((v - lo) * 255.0 / (hi - lo));
            stretched[lut[v]] += hist[v];
        }
        memcpy(hist, stretched, sizeof hist);
    }
    for (v = 0; v < 256; ++v)
        sum += v * hist[v];
    for (v = 0; v < 256; ++v)
    {
        double w_f, between;
        w_b += hist[v];
        if (w_b == 0)
            continue;
        w_f = total - w_b;
        if (w_f == 0)
            break;
        sum_b += v * hist[v];
        between = w_b * w_f * (sum_b / w_b - (sum - sum_b) / w_f) * (sum_b / w_b - (sum - sum_b) / w_f);
        if (between > best)
        {
            best = between;
            threshold = v + 1;
        }
    }
    for (v = 0; v < 256 && lut[v] < threshold; ++v)
        ;
    return v;
}

static uint32_t reverse_bits(uint32_t v)
{
    v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
    v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
    v = ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
    v = ((v >> 8) & 0x00FF00FFu) | ((v & 0x00FF00FFu) << 8);
    return (v >> 16) | (v << 16);
}

/* One bit per pixel, set (ink) where the level is below `cut`; Leptonica
 * keeps the leftmost pixel of a word in its highest bit. */
static PIX *binarize(const unsigned char *px, int32_t w, int32_t h, int cut)
{
    PIX *pix = pixCreate(w, h, 1);
    l_int32 wpl;
    l_uint32 *data;
    int32_t x, y;
    if (!pix || cut <= 0)
        return pix;
    wpl = pixGetWpl(pix);
    data = pixGetData(pix);
    for (y = 0; y < h; ++y)
    {
        const unsigned char *row = px + (size_t)y * (size_t)w;
        l_uint32 *line = data + (size_t)y * (size_t)wpl;
        x = 0;
#if defined(__SSE2__)
        if (cut <= 255)
        {
            const __m128i last_ink = _mm_set1_epi8((char)(cut - 1));
            for (; x + 32 <= w; x += 32)
            {
                __m128i a = _mm_loadu_si128((const __m128i *)(const void *)(row + x));
                __m128i b = _mm_loadu_si128((const __m128i *)(const void *)(row + x + 16));
                uint32_t low = (uint32_t)_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(a, last_ink), a));
                uint32_t high = (uint32_t)_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(b, last_ink), b));
                line[x / 32] = reverse_bits(low | high << 16);
            }
        }
#endif
        for (; x < w; ++x)
            if (row[x] < cut)
                SET_DATA_BIT(line, x);
    }
    return pix;
}

/* Median denoise, contrast stretch, Otsu binarisation and deskew of the
 * raster's gray pixels, which it replaces; 0 when the raster is too small or
 * memory runs out. */
static int clean_scan(OcrRaster *r)
{
    uint32_t hist[256];
    PIX *binary;
    if (r->width < 16 || r->height < 16 || !median_denoise(r->gray, r->width, r->height, hist))
        return 0;
    binary = binarize(r->gray, r->width, r->height, ink_below(hist, (size_t)r->width * (size_t)r->height));
    if (!binary)
        return 0;
    r->binary = pixFindSkewAndDeskew(binary, 0, NULL, NULL);
    pixDestroy(&binary);
    if (!r->binary)
        return 0;
    free(r->gray);
    r->gray = NULL;
    return 1;
}

void ocr_free_raster(OcrRaster *raster)
{
    if (!raster)
        return;
    free(raster->gray);
    pixDestroy(&raster->binary);
    free(raster);
}

int32_t ocr_recognize_raster(OcrEngine *engine, OcrRaster *raster, OcrGlyph **out)
{
    GlyphList list = {NULL, 0, 0, 0};
    TessResultIterator *it = NULL;
    int32_t i;
    *out = NULL;
    if (!engine || !raster)
        return 0;
    keep_openmp_on_this_thread();
    tesseract_enter();
    if (raster->binary)
        TessBaseAPISetImage2(engine->api, raster->binary);
    else
        TessBaseAPISetImage(engine->api, raster->gray, raster->width, raster->height, 1, raster->width);
    TessBaseAPISetSourceResolution(engine->api, (int)lroundf(72.0f * raster->scale));
    if (TessBaseAPIRecognize(engine->api, NULL) == 0)
        it = TessBaseAPIGetIterator(engine->api);
    if (it)
    {
        TessPageIterator *page = TessResultIteratorGetPageIterator(it);
        do
        {
            char *text = TessResultIteratorGetUTF8Text(it, RIL_SYMBOL);
            int l, t, r, b;
            int32_t starts = 0;
            if (!text)
                continue;
            if (TessPageIteratorBoundingBox(page, RIL_SYMBOL, &l, &t, &r, &b))
            {
                if (TessPageIteratorIsAtBeginningOf(page, RIL_BLOCK))
                    starts |= OCR_STARTS_BLOCK | OCR_STARTS_LINE | OCR_STARTS_WORD;
                if (TessPageIteratorIsAtBeginningOf(page, RIL_TEXTLINE))
                    starts |= OCR_STARTS_LINE | OCR_STARTS_WORD;
                if (TessPageIteratorIsAtBeginningOf(page, RIL_WORD))
                    starts |= OCR_STARTS_WORD;
                push_symbol(&list, text, l, t, r, b, starts, TessResultIteratorConfidence(it, RIL_WORD));
            }
            TessDeleteText(text);
        } while (TessResultIteratorNext(it, RIL_SYMBOL));
        TessResultIteratorDelete(it);
    }
    TessBaseAPIClear(engine->api);
    tesseract_leave();
    if (list.failed || list.count == 0)
    {
        free(list.items);
        return 0;
    }
    for (i = 0; i < list.count; ++i)
    {
        OcrGlyph *g = &list.items[i];
        g->x0 = ((float)raster->x0 + g->x0) / raster->scale;
        g->x1 = ((float)raster->x0 + g->x1) / raster->scale;
        g->y0 = ((float)raster->y0 + g->y0) / raster->scale;
        g->y1 = ((float)raster->y0 + g->y1) / raster->scale;
    }
    *out = list.items;
    return list.count;
}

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

/* Draws the area of the page in gray, without alpha, straight into the
 * raster's own buffer, so no MuPDF object outlives the call. */
static int draw_gray(fz_context *ctx, fz_page *page, const float area[4], OcrRaster *r)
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
        r->gray = malloc((size_t)r->width * (size_t)r->height);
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

OcrRaster *bridge_ocr_render_area(struct fz_context *ctx, struct fz_page *page, const float area[4], float scale,
                                  int32_t max_side, int64_t max_pixels, int32_t flags)
{
    OcrRaster *r;
    float s = capped_scale(area, scale, max_side, max_pixels);
    if (s <= 0)
        return NULL;
    r = calloc(1, sizeof *r);
    if (!r)
        return NULL;
    r->scale = s;
    if (!draw_gray(ctx, page, area, r))
    {
        ocr_free_raster(r);
        return NULL;
    }
    /* A scan that cannot be cleaned is still read as it is. */
    if (flags & OCR_PREPROCESS)
        clean_scan(r);
    return r;
}

OcrRaster *bridge_ocr_render_page(ContextHolder *holder, BridgeDocument *doc, int32_t page, float ppi,
                                  int32_t max_side, int32_t flags)
{
    fz_context *ctx;
    fz_page *volatile p = NULL;
    OcrRaster *volatile raster = NULL;
    if (!holder || !doc)
        return NULL;
    ctx = holder->ctx;
    fz_try(ctx)
    {
        fz_rect b;
        float area[4];
        p = fz_load_page(ctx, doc->document, page);
        b = fz_bound_page(ctx, p);
        area[0] = b.x0, area[1] = b.y0, area[2] = b.x1, area[3] = b.y1;
        raster = bridge_ocr_render_area(ctx, p, area, ppi / 72.0f, max_side, INT64_MAX, flags);
    }
    fz_always(ctx)
    {
        fz_drop_page(ctx, p);
    }
    fz_catch(ctx)
    {
        ocr_free_raster(raster);
        return NULL;
    }
    return raster;
}

int32_t bridge_ocr_page_area(struct fz_context *ctx, struct fz_page *page, const float area[4], float scale,
                             int32_t max_side, int64_t max_pixels, int32_t flags, OcrEngine *engine,
                             OcrGlyph **out)
{
    OcrEngine *own = NULL;
    int32_t count = 0;
    OcrRaster *raster = bridge_ocr_render_area(ctx, page, area, scale, max_side, max_pixels, flags);
    *out = NULL;
    if (!raster)
        return 0;
    if (!engine)
        engine = own = ocr_new_engine();
    if (engine)
        count = ocr_recognize_raster(engine, raster, out);
    ocr_free_engine(own);
    ocr_free_raster(raster);
    return count;
}
