// Scan clean-up: 3 x 3 median of gray scans, contrast stretch and Otsu's
// threshold in one level, one bit per pixel, the screens of grey fills and
// specks out, deskew, and the removal of ruling lines.
#include "recognition/scan_image.hpp"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace brev::recognition {

void PixFree::operator()(Pix* pix) const { pixDestroy(&pix); }

namespace {

/* The median of nine values, by a sorting network of 19 exchanges; the same
 * network serves single bytes and 16-byte vectors. */
#define MEDIAN9(SORT2)                                                                                          \
    SORT2(1, 2)                                                                                                 \
    SORT2(4, 5)                                                                                                 \
    SORT2(7, 8)                                                                                                 \
    SORT2(0, 1)                                                                                                 \
    SORT2(3, 4)                                                                                                 \
    SORT2(6, 7) SORT2(1, 2) SORT2(4, 5) SORT2(7, 8) SORT2(0, 3) SORT2(5, 8) SORT2(4, 7) SORT2(3, 6) SORT2(1, 4) \
        SORT2(2, 5) SORT2(4, 7) SORT2(4, 2) SORT2(6, 4) SORT2(4, 2)

unsigned char median9(unsigned char* v) {
#define SORT2_BYTE(a, b)        \
    if (v[a] > v[b]) {          \
        unsigned char t = v[a]; \
        v[a] = v[b];            \
        v[b] = t;               \
    }
    MEDIAN9(SORT2_BYTE)
#undef SORT2_BYTE
    return v[4];
}

/* Medians of row x = from .. to - 1 from the rows above, at and below it;
 * answers the first column left for the caller. */
int32_t median_row_vectors(const unsigned char* up, const unsigned char* row, const unsigned char* down,
                           unsigned char* out, int32_t from, int32_t to) {
    int32_t x = from;
#if defined(__SSE2__)
#define LOAD(p) _mm_loadu_si128((const __m128i*)(const void*)(p))
#define SORT2_VEC(a, b)                       \
    {                                         \
        __m128i t = _mm_min_epu8(v[a], v[b]); \
        v[b] = _mm_max_epu8(v[a], v[b]);      \
        v[a] = t;                             \
    }
    for (; x + 16 <= to; x += 16) {
        __m128i v[9] = {LOAD(up + x - 1),  LOAD(up + x),       LOAD(up + x + 1), LOAD(row + x - 1), LOAD(row + x),
                        LOAD(row + x + 1), LOAD(down + x - 1), LOAD(down + x),   LOAD(down + x + 1)};
        MEDIAN9(SORT2_VEC)
        _mm_storeu_si128((__m128i*)(void*)(out + x), v[4]);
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
int median_denoise(unsigned char* px, int32_t w, int32_t h, uint32_t hist[256]) {
    unsigned char *lines = static_cast<unsigned char*>(std::malloc(2 * (size_t)w)), *above = lines, *here = lines + w;
    int32_t x, y;
    if (!lines) return 0;
    memset(hist, 0, 256 * sizeof *hist);
    memcpy(above, px, (size_t)w);
    for (y = 0; y < h; ++y) {
        unsigned char* row = px + (size_t)y * (size_t)w;
        if (y > 0 && y < h - 1 && w >= 3) {
            /* The rows above and at y are read from copies: the raster itself
             * already holds their medians. */
            const unsigned char* down = row + w;
            unsigned char* t;
            memcpy(here, row, (size_t)w);
            for (x = median_row_vectors(above, here, down, row, 1, w - 1); x < w - 1; ++x) {
                unsigned char v[9] = {above[x - 1], above[x],    above[x + 1], here[x - 1], here[x],
                                      here[x + 1],  down[x - 1], down[x],      down[x + 1]};
                row[x] = median9(v);
            }
            t = above, above = here, here = t;
        }
        for (x = 0; x < w; ++x) ++hist[row[x]];
    }
    std::free(lines);
    return 1;
}
#undef MEDIAN9

/* The contrast stretch maps the levels between the 1st and 99th percentile
 * over 0..255, and Otsu's threshold of the stretched histogram splits ink
 * from paper. Both are monotonic, so together they come down to one level of
 * the denoised raster: below it is ink. */
int ink_below(const uint32_t counts[256], size_t n) {
    double hist[256], total = (double)n, seen = 0, sum = 0, sum_b = 0, w_b = 0, best = -1;
    int lut[256];
    int lo = 0, hi = 255, v, threshold = 128;
    for (v = 0; v < 256; ++v) hist[v] = (double)counts[v];
    for (v = 0, seen = 0; v < 256; ++v)
        if ((seen += hist[v]) >= total * 0.01) {
            lo = v;
            break;
        }
    for (v = 255, seen = 0; v >= 0; --v)
        if ((seen += hist[v]) >= total * 0.01) {
            hi = v;
            break;
        }
    for (v = 0; v < 256; ++v) lut[v] = v;
    if (hi > lo) {
        double stretched[256] = {0};
        for (v = 0; v < 256; ++v) {
            lut[v] = v <= lo ? 0 : v >= hi ? 255 : (int)lround((v - lo) * 255.0 / (hi - lo));
            stretched[lut[v]] += hist[v];
        }
        memcpy(hist, stretched, sizeof hist);
    }
    for (v = 0; v < 256; ++v) sum += v * hist[v];
    for (v = 0; v < 256; ++v) {
        double w_f, between;
        w_b += hist[v];
        if (w_b == 0) continue;
        w_f = total - w_b;
        if (w_f == 0) break;
        sum_b += v * hist[v];
        between = w_b * w_f * (sum_b / w_b - (sum - sum_b) / w_f) * (sum_b / w_b - (sum - sum_b) / w_f);
        if (between > best) {
            best = between;
            threshold = v + 1;
        }
    }
    for (v = 0; v < 256 && lut[v] < threshold; ++v)
        ;
    return v;
}

uint32_t reverse_bits(uint32_t v) {
    v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
    v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
    v = ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
    v = ((v >> 8) & 0x00FF00FFu) | ((v & 0x00FF00FFu) << 8);
    return (v >> 16) | (v << 16);
}

/* One bit per pixel, set (ink) where the level is below `cut`; Leptonica
 * keeps the leftmost pixel of a word in its highest bit. */
PIX* binarize(const unsigned char* px, int32_t w, int32_t h, int cut) {
    PIX* pix = pixCreate(w, h, 1);
    l_int32 wpl;
    l_uint32* data;
    int32_t x, y;
    if (!pix || cut <= 0) return pix;
    wpl = pixGetWpl(pix);
    data = pixGetData(pix);
    for (y = 0; y < h; ++y) {
        const unsigned char* row = px + (size_t)y * (size_t)w;
        l_uint32* line = data + (size_t)y * (size_t)wpl;
        x = 0;
#if defined(__SSE2__)
        if (cut <= 255) {
            const __m128i last_ink = _mm_set1_epi8((char)(cut - 1));
            for (; x + 32 <= w; x += 32) {
                __m128i a = _mm_loadu_si128((const __m128i*)(const void*)(row + x));
                __m128i b = _mm_loadu_si128((const __m128i*)(const void*)(row + x + 16));
                uint32_t low = (uint32_t)_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(a, last_ink), a));
                uint32_t high = (uint32_t)_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(b, last_ink), b));
                line[x / 32] = reverse_bits(low | high << 16);
            }
        }
#endif
        for (; x < w; ++x)
            if (row[x] < cut) SET_DATA_BIT(line, x);
    }
    return pix;
}

// The render in an 8-bit Leptonica image, as Tesseract reads gray.
PixPtr gray_pix(const GrayScan& scan) {
    PixPtr pix(pixCreate(scan.width, scan.height, 8));
    if (!pix) return pix;
    const l_int32 wpl = pixGetWpl(pix.get());
    l_uint32* data = pixGetData(pix.get());
    for (int32_t y = 0; y < scan.height; ++y) {
        const unsigned char* row = scan.gray + static_cast<size_t>(y) * static_cast<size_t>(scan.width);
        l_uint32* line = data + static_cast<size_t>(y) * static_cast<size_t>(wpl);
        for (int32_t x = 0; x < scan.width; ++x) SET_DATA_BYTE(line, x, row[x]);
    }
    return pix;
}

// Rules are far longer than any stroke of a letter: half an inch is longer
// than the bar of a T at 36 points.
constexpr float kRuleLengthPoints = 36.0f;
// What a rule leaves behind beside it is smaller than this.
constexpr float kRuleSpeckPoints = 0.75f;
// A scanner's specks are a few pixels at 300 pixels per inch, and so is a
// decimal point of 7-point text on a one-bit scan; a point has its digits
// within the second distance.
constexpr float kSpeckPoints = 0.75f;
constexpr float kSpeckCompanyPoints = 1.5f;
constexpr float kAcrossShare = 0.8f;
// A rule is at least this many times longer than it is thick; the stem of a
// bold capital is less than ten.
constexpr float kRuleSlenderness = 12.0f;
// A render this much in black and white is a bilevel scan: a median would
// only eat its decimal points.
constexpr double kBilevelShare = 0.95;

void gray_histogram(const unsigned char* px, size_t n, uint32_t hist[256]) {
    memset(hist, 0, 256 * sizeof *hist);
    for (size_t i = 0; i < n; ++i) ++hist[px[i]];
}

bool is_bilevel(const uint32_t hist[256], size_t n) {
    size_t extremes = 0;
    for (int v = 0; v < 32; ++v) extremes += hist[v] + hist[255 - v];
    return static_cast<double>(extremes) >= kBilevelShare * static_cast<double>(n);
}

l_int32 pixels_of(float points, float scale) {
    return std::max<l_int32>(1, static_cast<l_int32>(std::lround(points * scale)));
}

// The ink without the specks that lie alone: a decimal point of 7-point
// text on a one-bit scan is no larger than a speck, but it sits beside
// its digits. Null when memory runs out.
PixPtr without_specks(Pix* binary, float scale) {
    const l_int32 speck = pixels_of(kSpeckPoints, scale);
    PixPtr large(pixSelectBySize(binary, speck, speck, 8, L_SELECT_IF_EITHER, L_SELECT_IF_GT, nullptr));
    PixPtr small(large ? pixSubtract(nullptr, binary, large.get()) : nullptr);
    const l_int32 reach = 2 * pixels_of(kSpeckCompanyPoints, scale) + 1;
    PixPtr near(large ? pixDilateBrick(nullptr, large.get(), reach, reach) : nullptr);
    if (!small || !near || !pixAnd(near.get(), near.get(), small.get())) return nullptr;
    PixPtr beside(pixSeedfillBinary(nullptr, near.get(), small.get(), 8));
    if (!beside || !pixOr(large.get(), large.get(), beside.get())) return nullptr;
    return large;
}

// A grey fill on a one-bit scan is a screen: dots no larger than the first
// size, nearer each other than the second, filling an area at least the
// third wide and high, the holes of letters in it no wider than the fourth.
// A dark fill is the same in reverse: ink with holes of paper that small and
// that crowded. A decimal point, an i-dot or a speck has no such crowd of
// dots about it, nor the counters of a word's letters such a crowd of holes.
// Letters typed over a screen are the ink there that is solid across the
// fifth size (a stroke of 9-point text is wider, the dots narrower); what
// else the screen leaves there, no larger than the sixth size, is dots that
// ran together.
constexpr float kScreenDotPoints = 1.0f;
constexpr float kScreenGapPoints = 2.0f;
constexpr float kScreenAreaPoints = 3.0f;
constexpr float kScreenLetterPoints = 6.0f;
constexpr float kScreenStrokePoints = 0.75f;
constexpr float kScreenLeftoverPoints = 2.0f;

// Where the ink is a screen; null when memory runs out.
PixPtr screened_area(Pix* binary, float scale) {
    const l_int32 dot = pixels_of(kScreenDotPoints, scale);
    PixPtr dots(pixSelectBySize(binary, dot, dot, 4, L_SELECT_IF_BOTH, L_SELECT_IF_LTE, nullptr));
    PixPtr paper(pixInvert(nullptr, binary));
    PixPtr holes(paper ? pixSelectBySize(paper.get(), dot, dot, 4, L_SELECT_IF_BOTH, L_SELECT_IF_LTE, nullptr)
                       : nullptr);
    if (!dots || !holes || !pixOr(dots.get(), dots.get(), holes.get())) return nullptr;
    const l_int32 gap = pixels_of(kScreenGapPoints, scale), side = pixels_of(kScreenAreaPoints, scale);
    PixPtr crowded(pixCloseSafeBrick(nullptr, dots.get(), gap, gap));
    PixPtr area(crowded ? pixOpenBrick(nullptr, crowded.get(), side, side) : nullptr);
    // The letters typed over the screen hold no dots: the holes they make go.
    const l_int32 letter = pixels_of(kScreenLetterPoints, scale);
    PixPtr covered(area ? pixCloseSafeBrick(nullptr, area.get(), letter, letter) : nullptr);
    // A dark fill's ink runs on past its last holes: a dot's width more.
    return PixPtr(covered ? pixDilateBrick(nullptr, covered.get(), 2 * dot + 1, 2 * dot + 1) : nullptr);
}

// The ink without the screens of grey fills, the letters over them kept;
// null when memory runs out.
PixPtr without_screens(Pix* binary, float scale) {
    PixPtr screen = screened_area(binary, scale);
    const l_int32 stroke = pixels_of(kScreenStrokePoints, scale);
    PixPtr solid(pixOpenBrick(nullptr, binary, stroke, stroke));
    if (!screen || !solid) return nullptr;
    PixPtr fill(pixSubtract(nullptr, screen.get(), solid.get()));
    PixPtr rest(fill ? pixSubtract(nullptr, binary, fill.get()) : nullptr);
    const l_int32 leftover = pixels_of(kScreenLeftoverPoints, scale);
    PixPtr small(rest ? pixSelectBySize(rest.get(), leftover, leftover, 4, L_SELECT_IF_BOTH, L_SELECT_IF_LTE, nullptr)
                      : nullptr);
    if (!small || !pixAnd(small.get(), small.get(), screen.get())) return nullptr;
    return PixPtr(pixSubtract(nullptr, rest.get(), small.get()));
}

// Leptonica's own deskew: a turn found with less confidence than this, or
// smaller than this many degrees, is left alone.
constexpr float kSkewConfidence = 3.0f;
constexpr float kLeastSkewDegrees = 0.1f;
constexpr float kRadiansPerDegree = 3.14159265f / 180.0f;

// The turn, in radians, that sets the ink's lines level; 0 when none is
// worth making.
float skew_radians(Pix* binary) {
    l_float32 degrees = 0, confidence = 0;
    if (pixFindSkew(binary, &degrees, &confidence) != 0) return 0;
    if (confidence < kSkewConfidence || std::fabs(degrees) < kLeastSkewDegrees) return 0;
    return degrees * kRadiansPerDegree;
}

PixPtr turned_by(Pix* pix, float radians) {
    if (radians == 0) return PixPtr(pixCopy(nullptr, pix));
    return PixPtr(pixRotate(pix, radians, L_ROTATE_AREA_MAP, L_BRING_IN_WHITE, 0, 0));
}

// Ink from the render, gray scans denoised in place first, screens and
// specks out, deskewed (the turn made in `skew`); null when the render is
// too small or memory runs out.
PixPtr binarised(GrayScan& scan, float& skew) {
    if (scan.width < 16 || scan.height < 16) return nullptr;
    const size_t pixels = static_cast<size_t>(scan.width) * static_cast<size_t>(scan.height);
    uint32_t hist[256];
    gray_histogram(scan.gray, pixels, hist);
    if (!is_bilevel(hist, pixels) && !median_denoise(scan.gray, scan.width, scan.height, hist)) return nullptr;
    PixPtr binary(binarize(scan.gray, scan.width, scan.height, ink_below(hist, pixels)));
    if (!binary) return nullptr;
    PixPtr unscreened = without_screens(binary.get(), scan.scale);
    PixPtr clean = unscreened ? without_specks(unscreened.get(), scan.scale) : nullptr;
    if (!clean) return nullptr;
    skew = skew_radians(clean.get());
    return turned_by(clean.get(), skew);
}

}  // namespace

void ScanImage::to_page(float u, float v, float& x, float& y) const {
    // Back through the turns: a clockwise turn took (x, y) of a w x h raster
    // to (h - 1 - y, x).
    float w = static_cast<float>(quarter_turns % 2 ? frame.height : frame.width);
    float h = static_cast<float>(quarter_turns % 2 ? frame.width : frame.height);
    for (int t = 0; t < quarter_turns % 4; ++t) {
        const float back_x = v, back_y = w - u;
        u = back_x, v = back_y;
        std::swap(w, h);
    }
    x = (static_cast<float>(frame.x0) + u) / frame.scale;
    y = (static_cast<float>(frame.y0) + v) / frame.scale;
}

namespace {

constexpr l_uint32 kFirstBit = 0x80000000u;  // the leftmost pixel of a word

// The first pixel at or after `x` of a row that is set (or clear, when
// `set` is false); `w` when there is none.
l_int32 next_pixel(const l_uint32* line, l_int32 x, l_int32 w, bool set) {
    for (l_int32 i = x / 32; i * 32 < w; ++i) {
        l_uint32 word = set ? line[i] : ~line[i];
        if (i == x / 32) word &= ~l_uint32{0} >> (x % 32);
        if (word) return std::min(w, i * 32 + __builtin_clz(word));
    }
    return w;
}

void set_pixels(l_uint32* line, l_int32 from, l_int32 to) {
    for (l_int32 x = from; x < to;) {
        const l_int32 bit = x % 32, n = std::min(32 - bit, to - x);
        const l_uint32 ones = n == 32 ? ~l_uint32{0} : ((l_uint32{1} << n) - 1) << (32 - bit - n);
        line[x / 32] |= ones;
        x += n;
    }
}

void keep_long_row_runs(Pix* in, Pix* out, l_int32 length) {
    const l_int32 w = pixGetWidth(in), h = pixGetHeight(in), wpl = pixGetWpl(in);
    const l_uint32* src = pixGetData(in);
    l_uint32* dst = pixGetData(out);
    for (l_int32 y = 0; y < h; ++y) {
        const l_uint32* line = src + static_cast<size_t>(y) * wpl;
        for (l_int32 x = next_pixel(line, 0, w, true); x < w;) {
            const l_int32 end = next_pixel(line, x, w, false);
            if (end - x >= length) set_pixels(dst + static_cast<size_t>(y) * wpl, x, end);
            x = next_pixel(line, end, w, true);
        }
    }
}

// Top to bottom, noting where each column's run began and copying the run
// when it ends long enough.
bool keep_long_column_runs(Pix* in, Pix* out, l_int32 length) {
    const l_int32 w = pixGetWidth(in), h = pixGetHeight(in), wpl = pixGetWpl(in);
    const l_uint32* src = pixGetData(in);
    l_uint32* dst = pixGetData(out);
    const l_uint32 last_word = w % 32 ? ~(~l_uint32{0} >> (w % 32)) : ~l_uint32{0};
    std::vector<l_uint32> above;
    std::vector<l_int32> began;
    try {
        above.assign(static_cast<size_t>(wpl), 0);
        began.assign(static_cast<size_t>(wpl) * 32, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (l_int32 y = 0; y <= h; ++y) {
        const l_uint32* line = src + static_cast<size_t>(y) * wpl;
        for (l_int32 i = 0; i < wpl; ++i) {
            const l_uint32 word = y < h ? line[i] & (i == wpl - 1 ? last_word : ~l_uint32{0}) : 0;
            for (l_uint32 ended = above[i] & ~word; ended;) {
                const int b = __builtin_clz(ended);
                ended &= ~(kFirstBit >> b);
                const l_int32 top = began[static_cast<size_t>(i) * 32 + b];
                if (y - top < length) continue;
                for (l_int32 r = top; r < y; ++r) dst[static_cast<size_t>(r) * wpl + i] |= kFirstBit >> b;
            }
            for (l_uint32 started = word & ~above[i]; started;) {
                const int b = __builtin_clz(started);
                started &= ~(kFirstBit >> b);
                began[static_cast<size_t>(i) * 32 + b] = y;
            }
            above[i] = word;
        }
    }
    return true;
}

// The long runs of one direction that are rules: far longer than they are
// thick. The stem of a large letter is long too, but stout.
PixPtr rules_along(Pix* binary, l_int32 min_length, bool across) {
    PixPtr runs(long_runs(binary, min_length, across));
    if (!runs) return nullptr;
    l_int32 changed = 0;
    return PixPtr(pixSelectByWidthHeightRatio(runs.get(), across ? kRuleSlenderness : 1.0f / kRuleSlenderness, 8,
                                              across ? L_SELECT_IF_GT : L_SELECT_IF_LT, &changed));
}

}  // namespace

PixPtr long_runs(Pix* binary, int length, bool along_rows) {
    PixPtr out(pixCreateTemplate(binary));
    if (!out) return nullptr;
    if (along_rows) {
        keep_long_row_runs(binary, out.get(), length);
    } else if (!keep_long_column_runs(binary, out.get(), length)) {
        return nullptr;
    }
    return out;
}

PixPtr without_rules(Pix* binary, float scale) {
    // In an area smaller than that, a stroke across most of it is a rule
    // too: the border of a cell cut by the area's edge.
    const auto length = [&](l_int32 side) {
        const auto rule = static_cast<l_int32>(std::lround(kRuleLengthPoints * scale));
        return std::max<l_int32>(8, std::min(rule, static_cast<l_int32>(kAcrossShare * static_cast<float>(side))));
    };
    PixPtr rules(rules_along(binary, length(pixGetWidth(binary)), true));
    PixPtr down(rules_along(binary, length(pixGetHeight(binary)), false));
    if (!rules || !down || !pixOr(rules.get(), rules.get(), down.get())) return nullptr;
    // The rules grown by a pixel take the ragged edges of a scanned line too.
    PixPtr grown(pixDilateBrick(nullptr, rules.get(), 3, 3));
    if (!grown) return nullptr;
    PixPtr rest(pixSubtract(nullptr, binary, grown.get()));
    if (!rest) return nullptr;
    // Specks that touched a rule are left behind by it, and would be read as
    // "|" or "."; only those go, so that decimal points elsewhere stay.
    const l_int32 speck = pixels_of(kRuleSpeckPoints, scale);
    PixPtr large(pixSelectBySize(rest.get(), speck, speck, 8, L_SELECT_IF_EITHER, L_SELECT_IF_GT, nullptr));
    PixPtr small(large ? pixSubtract(nullptr, rest.get(), large.get()) : nullptr);
    PixPtr near(pixDilateBrick(nullptr, grown.get(), 5, 5));
    if (!small || !near || !pixAnd(near.get(), near.get(), small.get())) return nullptr;
    PixPtr left_behind(pixSeedfillBinary(nullptr, near.get(), small.get(), 8));
    if (!left_behind) return nullptr;
    return PixPtr(pixSubtract(nullptr, rest.get(), left_behind.get()));
}

ScanImage prepare_scan(GrayScan& scan, const Cleaning& cleaning) {
    ScanImage image;
    image.frame = {scan.scale, scan.x0, scan.y0, scan.width, scan.height};
    if (cleaning.binarise || cleaning.remove_rules) image.pix = binarised(scan, image.skew);
    if (image.pix && cleaning.remove_rules)
        if (PixPtr clean = without_rules(image.pix.get(), scan.scale)) image.pix = std::move(clean);
    if (!image.pix) image.pix = gray_pix(scan);
    return image;
}

// Letters of a word are nearer each other than this; words are farther
// apart even at 7 points.
constexpr float kLetterGapPoints = 0.75f;

PixPtr ink_cut_by_edge(const ScanImage& image) {
    Pix* ink = image.pix.get();
    if (!ink || pixGetDepth(ink) != 1) return nullptr;
    // The render's own pixels, where the deskew's turn brought in none, less
    // a pixel all round: ink outside that touches the edge.
    PixPtr whole(pixCreateTemplate(ink));
    if (!whole) return nullptr;
    pixSetAll(whole.get());
    PixPtr render(turned_by(whole.get(), image.skew));
    PixPtr inner(render ? pixErodeBrick(nullptr, render.get(), 3, 3) : nullptr);
    if (!inner || pixSetOrClearBorder(inner.get(), 1, 1, 1, 1, PIX_CLR) != 0) return nullptr;
    // The letters of a word lie closer than a letter gap: the rest of a word
    // the edge cuts is cut with it, though no piece of it reaches the edge.
    const l_int32 gap = 2 * pixels_of(kLetterGapPoints, image.frame.scale) + 1;
    PixPtr words(pixDilateBrick(nullptr, ink, gap, 1));
    PixPtr at_edge(words ? pixSubtract(nullptr, words.get(), inner.get()) : nullptr);
    PixPtr cut(at_edge ? pixSeedfillBinary(nullptr, at_edge.get(), words.get(), 8) : nullptr);
    if (!cut || !pixAnd(cut.get(), cut.get(), ink)) return nullptr;
    return cut;
}

ScanImage turned(const ScanImage& image, int quarter_turns) {
    ScanImage out;
    out.frame = image.frame;
    out.skew = image.skew;
    out.quarter_turns = (image.quarter_turns + quarter_turns) % 4;
    if (image.pix) out.pix.reset(pixRotateOrth(image.pix.get(), quarter_turns % 4));
    return out;
}

}  // namespace brev::recognition
