/* Recognition of rendered pages and rectangles with Tesseract. */
#include <math.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <leptonica/allheaders.h>
#include <omp.h>
#include <tesseract/capi.h>

#include "bridge/bridge_internal.h"
#include "bridge/bridge_ocr.h"

struct OcrEngine {
    TessBaseAPI *api;
};

static _Atomic int64_t tesseract_ns;

static int64_t monotonic_ns(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

int64_t ocr_tesseract_ns(void)
{
    return atomic_load(&tesseract_ns);
}

OcrEngine *ocr_new_engine(void)
{
    OcrEngine *engine = malloc(sizeof *engine);
    int64_t started = monotonic_ns();
    int status;
    if (!engine)
        return NULL;
    /* Tesseract's OpenMP teams spin on every core; beside renders and counts
     * running at the same time that made one page take a minute instead of a
     * second. Its parallel regions run on the calling thread instead. */
    omp_set_max_active_levels(0);
    engine->api = TessBaseAPICreate();
    /* A NULL data path lets Tesseract use TESSDATA_PREFIX or its default. */
    status = engine->api ? TessBaseAPIInit3(engine->api, NULL, "eng") : -1;
    atomic_fetch_add(&tesseract_ns, monotonic_ns() - started);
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
    int64_t started = monotonic_ns();
    if (!engine)
        return;
    TessBaseAPIEnd(engine->api);
    TessBaseAPIDelete(engine->api);
    free(engine);
    atomic_fetch_add(&tesseract_ns, monotonic_ns() - started);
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
static void push_symbol(GlyphList *list, const char *text, int l, int t, int r, int b, int32_t starts)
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
        starts = 0;
        glyphs_push(list, &g);
    }
}

static unsigned char median9(unsigned char *v)
{
    /* Sorting network for the median of nine values. */
#define SORT2(a, b) if (v[a] > v[b]) { unsigned char t = v[a]; v[a] = v[b]; v[b] = t; }
    SORT2(1, 2) SORT2(4, 5) SORT2(7, 8) SORT2(0, 1) SORT2(3, 4) SORT2(6, 7) SORT2(1, 2) SORT2(4, 5)
    SORT2(7, 8) SORT2(0, 3) SORT2(5, 8) SORT2(4, 7) SORT2(3, 6) SORT2(1, 4) SORT2(2, 5) SORT2(4, 7)
    SORT2(4, 2) SORT2(6, 4) SORT2(4, 2)
#undef SORT2
    return v[4];
}

/* 3 x 3 median of a gray raster into a packed copy (edges kept as they are);
 * NULL when memory runs out. */
static unsigned char *median_denoise(const unsigned char *src, int32_t w, int32_t h, int32_t stride)
{
    unsigned char *dst = malloc((size_t)w * (size_t)h);
    int32_t x, y;
    if (!dst)
        return NULL;
    for (y = 0; y < h; ++y)
    {
        const unsigned char *row = src + (size_t)y * (size_t)stride;
        unsigned char *out = dst + (size_t)y * (size_t)w;
        if (y == 0 || y == h - 1 || w < 3)
        {
            memcpy(out, row, (size_t)w);
            continue;
        }
        out[0] = row[0];
        out[w - 1] = row[w - 1];
        for (x = 1; x < w - 1; ++x)
        {
            const unsigned char *up = row - stride, *down = row + stride;
            unsigned char v[9] = {up[x - 1], up[x], up[x + 1], row[x - 1], row[x], row[x + 1],
                                  down[x - 1], down[x], down[x + 1]};
            out[x] = median9(v);
        }
    }
    return dst;
}

/* Stretches the levels between the 1st and 99th percentile over 0..255 and
 * answers the Otsu threshold of the stretched raster. */
static int stretch_and_threshold(unsigned char *px, size_t n)
{
    double hist[256] = {0}, total = (double)n, seen = 0, sum = 0, sum_b = 0, w_b = 0, best = -1;
    unsigned char lut[256];
    size_t i;
    int lo = 0, hi = 255, v, threshold = 128;
    for (i = 0; i < n; ++i)
        hist[px[i]] += 1;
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
    if (hi > lo)
    {
        double stretched[256] = {0};
        for (v = 0; v < 256; ++v)
        {
            int s = v <= lo ? 0 : v >= hi ? 255 : (int)lround((v - lo) * 255.0 / (hi - lo));
            lut[v] = (unsigned char)s;
            stretched[s] += hist[v];
        }
        for (i = 0; i < n; ++i)
            px[i] = lut[px[i]];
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
    return threshold;
}

static PIX *gray_pix(const unsigned char *pixels, int32_t width, int32_t height, int32_t stride)
{
    PIX *pix = pixCreate(width, height, 8);
    l_int32 x, y, wpl;
    l_uint32 *data;
    if (!pix)
        return NULL;
    wpl = pixGetWpl(pix);
    data = pixGetData(pix);
    for (y = 0; y < height; ++y)
    {
        const unsigned char *row = pixels + (size_t)y * (size_t)stride;
        l_uint32 *line = data + (size_t)y * (size_t)wpl;
        for (x = 0; x < width; ++x)
            SET_DATA_BYTE(line, x, row[x]);
    }
    return pix;
}

/* Median denoise, contrast stretch, Otsu binarisation and deskew, as one
 * binary raster; NULL on failure. */
static PIX *preprocess(const unsigned char *pixels, int32_t width, int32_t height, int32_t stride)
{
    unsigned char *clean;
    PIX *gray, *binary, *deskewed;
    int threshold;
    if (width < 16 || height < 16)
        return NULL;
    clean = median_denoise(pixels, width, height, stride);
    if (!clean)
        return NULL;
    threshold = stretch_and_threshold(clean, (size_t)width * (size_t)height);
    gray = gray_pix(clean, width, height, width);
    free(clean);
    binary = gray ? pixThresholdToBinary(gray, threshold) : NULL;
    pixDestroy(&gray);
    if (!binary)
        return NULL;
    deskewed = pixFindSkewAndDeskew(binary, 0, NULL, NULL);
    pixDestroy(&binary);
    return deskewed;
}

int32_t ocr_recognize_gray(OcrEngine *engine, const unsigned char *pixels, int32_t width, int32_t height,
                           int32_t stride, int32_t ppi, int32_t flags, OcrGlyph **out)
{
    GlyphList list = {NULL, 0, 0, 0};
    PIX *cleaned = NULL;
    TessResultIterator *it = NULL;
    int64_t started;
    *out = NULL;
    if (!engine || !pixels || width < 1 || height < 1 || stride < width)
        return 0;
    if (flags & OCR_PREPROCESS)
        cleaned = preprocess(pixels, width, height, stride);
    started = monotonic_ns();
    if (cleaned)
        TessBaseAPISetImage2(engine->api, cleaned);
    else
        TessBaseAPISetImage(engine->api, pixels, width, height, 1, stride);
    TessBaseAPISetSourceResolution(engine->api, ppi);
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
                push_symbol(&list, text, l, t, r, b, starts);
            }
            TessDeleteText(text);
        } while (TessResultIteratorNext(it, RIL_SYMBOL));
        TessResultIteratorDelete(it);
    }
    TessBaseAPIClear(engine->api);
    atomic_fetch_add(&tesseract_ns, monotonic_ns() - started);
    pixDestroy(&cleaned);
    if (list.failed || list.count == 0)
    {
        free(list.items);
        return 0;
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

/* The area of the page in gray at scale `s`; NULL on failure. */
static fz_pixmap *render_gray(fz_context *ctx, fz_page *page, const float area[4], float s, fz_irect *box)
{
    fz_pixmap *volatile pix = NULL;
    fz_device *volatile dev = NULL;
    fz_try(ctx)
    {
        fz_matrix ctm = fz_scale(s, s);
        fz_irect b = fz_round_rect(fz_transform_rect(fz_make_rect(area[0], area[1], area[2], area[3]), ctm));
        if (b.x1 <= b.x0 || b.y1 <= b.y0)
            fz_throw(ctx, FZ_ERROR_GENERIC, "empty OCR raster");
        *box = b;
        pix = fz_new_pixmap_with_bbox(ctx, fz_device_gray(ctx), b, NULL, 0);
        fz_clear_pixmap_with_value(ctx, pix, 255);
        dev = fz_new_draw_device(ctx, fz_identity, pix);
        fz_run_page(ctx, page, dev, ctm, NULL);
        fz_close_device(ctx, dev);
    }
    fz_always(ctx)
    {
        fz_drop_device(ctx, dev);
    }
    fz_catch(ctx)
    {
        fz_drop_pixmap(ctx, pix);
        return NULL;
    }
    return pix;
}

int32_t bridge_ocr_page_area(struct fz_context *ctx, struct fz_page *page, const float area[4], float scale,
                             int32_t max_side, int64_t max_pixels, int32_t flags, OcrEngine *engine,
                             OcrGlyph **out)
{
    fz_irect box = {0, 0, 0, 0};
    fz_pixmap *pix;
    OcrEngine *own = NULL;
    int32_t count = 0, i;
    float s = capped_scale(area, scale, max_side, max_pixels);
    *out = NULL;
    if (s <= 0)
        return 0;
    pix = render_gray(ctx, page, area, s, &box);
    if (!pix)
        return 0;
    if (!engine)
        engine = own = ocr_new_engine();
    if (engine)
        count = ocr_recognize_gray(engine, fz_pixmap_samples(ctx, pix), fz_pixmap_width(ctx, pix),
                                   fz_pixmap_height(ctx, pix), fz_pixmap_stride(ctx, pix),
                                   (int32_t)lroundf(72.0f * s), flags, out);
    ocr_free_engine(own);
    fz_drop_pixmap(ctx, pix);
    for (i = 0; i < count; ++i)
    {
        OcrGlyph *g = &(*out)[i];
        g->x0 = ((float)box.x0 + g->x0) / s;
        g->x1 = ((float)box.x0 + g->x1) / s;
        g->y0 = ((float)box.y0 + g->y0) / s;
        g->y1 = ((float)box.y0 + g->y1) / s;
    }
    return count;
}
