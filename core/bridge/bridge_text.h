/* Text out of a page's text layer (plain, as characters with boxes, inside a
 * rectangle), a document's outline and metadata. Pages and rectangles
 * without a text layer are recognised above the bridge (core/recognition). Unlike the functions of
 * bridge_document.h these refuse a NULL holder. Texts and character arrays are released with mupdf_free_text,
 * outline arrays with mupdf_free_outline. */
#ifndef BREV_BRIDGE_TEXT_H
#define BREV_BRIDGE_TEXT_H

#include <stdint.h>

#include "bridge/bridge_document.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One character of a page: its UTF-8 bytes and a NUL, and the upper-left and
 * lower-right corners of its quad in page space. */
typedef struct PageCharBox {
    char utf8[8];
    float x0, y0, x1, y1;
} PageCharBox;

/* One outline entry: a heap copy of its title (NULL when it has none) and the
 * zero-based page it leads to, negative when it leads to no page of the
 * document. */
typedef struct OutlineItem {
    char *title;
    int32_t page;
} OutlineItem;

/* The page's plain text and its byte length; NULL with length 0 when the page
 * has no text or on failure. */
char *mupdf_page_text(ContextHolder *holder, BridgeDocument *doc, int32_t page, int32_t *len);

/* The page's characters from U+0020 up, in structured-text order, with
 * nothing put between lines. Returns the count; 0 with *out NULL when there
 * are none or on failure. */
int32_t mupdf_page_chars(ContextHolder *holder, BridgeDocument *doc, int32_t page, PageCharBox **out);

/* 1 when x, y, w, h are finite and w and h above 0: a rectangle that a
 * region's text can be read from; 0 otherwise. */
int mupdf_region_is_usable(float x, float y, float w, float h);

/* The characters whose quad centres lie in x <= cx <= x + w, y <= cy <= y + h
 * (page points), one space after each line. A rectangle that is not usable
 * (above) gives nothing. NULL with length 0 when nothing is found. */
char *mupdf_extract_text_in_region(ContextHolder *holder, BridgeDocument *doc, int32_t page, float x, float y,
                                   float w, float h, int32_t *len);

/* The outline flattened depth first (an entry, its descendants, then its next
 * sibling). Returns the count and writes *out only when it is above 0;
 * 0 when there is no outline or on failure. */
int32_t mupdf_load_outline(ContextHolder *holder, BridgeDocument *doc, OutlineItem **out);
/* Frees the titles of the first `count` items and the array; ignores NULL. */
void mupdf_free_outline(OutlineItem *items, int32_t count);

/* The document's metadata value for a MuPDF key ("format", "info:Title", ...);
 * NULL with length 0 when absent or on failure. */
char *mupdf_lookup_metadata(ContextHolder *holder, BridgeDocument *doc, const char *key, int32_t *len);

#ifdef __cplusplus
}
#endif

#endif
