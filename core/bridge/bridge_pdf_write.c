/* PDF writing: page copy, overlays drawn as form XObjects, saving. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "bridge/bridge_internal.h"
#include "bridge/bridge_pdf_write.h"

/* Copies pages between PDFs, draws an overlay on a page and saves the result, all through MuPDF.
   An overlay runs from mupdf_begin_overlay through the drawing calls to mupdf_end_overlay, which
   frees it. Images, rectangles and text go through a PDF device that writes operators into
   `contents`, while stamps write their own operators into `stamps`; both share one resource
   dictionary. Ending the overlay joins the two buffers into a form XObject and adds a call to it
   after the page's existing content. MuPDF exceptions are caught in the public functions and
   turned into error codes, and the static helpers that raise clean up and rethrow. */
struct PageOverlay {
    fz_device *device;   /* NULL once closed */
    fz_buffer *contents; /* the overlay's content stream */
    fz_buffer *stamps;   /* drawn before `contents`; NULL until the first stamp */
    /* Numbers the next stamp's resource name and operators. It moves on only once a stamp is
       complete, so a failed stamp's number is used again. */
    int stamp_count;
    fz_matrix to_user;  /* display space to PDF user space */
    pdf_document *pdf;  /* not owned */
    pdf_obj *resources; /* the overlay's own resources */
    /* Kept as a number and looked up again in attach_overlay, so the document's page order must
       not change between beginning and ending the overlay. */
    int32_t page;
    fz_font *font;    /* Helvetica, else Times-Roman, else NULL */
    fz_rect user_box; /* the displayed page in PDF user space */
};

int32_t mupdf_copy_page(ContextHolder *holder, BridgeDocument *dst, BridgeDocument *src, int32_t page,
                        int32_t *err)
{
    fz_context *ctx = holder->ctx;
    /* The two documents must differ, as objects are copied from one PDF's object table into
       another's. */
    if (!dst || !src || dst == src)
    {
        *err = BRIDGE_ERR_OVERLAY_OR_COPY;
        return 0;
    }
    /* Failures inside the block throw and the function returns from fz_catch. A return inside
       fz_try would leave MuPDF's exception stack unbalanced. */
    fz_try(ctx)
    {
        pdf_document *d = pdf_specifics(ctx, dst->document);
        pdf_document *s = pdf_specifics(ctx, src->document);
        if (!d || !s)
            fz_throw(ctx, FZ_ERROR_GENERIC, "Documents must be PDF");
        /* The target position -1 means after the last page. Each call grafts on its own, so two
           calls for pages that share a font copy that font twice; mupdf_copy_pages shares one map
           instead. */
        pdf_graft_page(ctx, d, -1, s, page);
    }
    fz_catch(ctx)
    {
        *err = BRIDGE_ERR_OVERLAY_OR_COPY;
        return 0;
    }
    *err = BRIDGE_OK;
    return 1;
}

/* The page attributes a copied page keeps; inherited ones are made its own
 * first. */
static pdf_obj *const *page_keys(void)
{
    /* Keys outside this list are dropped from the copy, Annots among them. Parent must stay out:
       grafting it would pull the source's whole page tree into the target. The NULL entry ends the
       loop in append_grafted_page. */
    static pdf_obj *const keys[] = {
        PDF_NAME(Contents), PDF_NAME(Resources), PDF_NAME(MediaBox), PDF_NAME(CropBox),  PDF_NAME(BleedBox),
        PDF_NAME(TrimBox),  PDF_NAME(ArtBox),    PDF_NAME(Rotate),   PDF_NAME(UserUnit), NULL};
    return keys;
}

/* As pdf_graft_mapped_page to the end, but appended to the root of the page
 * tree's kids without looking up the last page, which walks every kid and
 * makes a long list of copies quadratic. */
static void append_grafted_page(fz_context *ctx, pdf_graft_map *map, pdf_document *dst, pdf_document *src,
                                int32_t page)
{
    /* Volatile because fz_try rests on setjmp: a plain local changed inside the block may hold a
       stale value in fz_always or fz_catch after a throw. The other volatile locals here follow
       the same rule. */
    pdf_obj *volatile dict = NULL;
    fz_try(ctx)
    {
        pdf_obj *const *key;
        pdf_obj *from = pdf_lookup_page_obj(ctx, src, page);
        pdf_obj *root = pdf_dict_getp(ctx, pdf_trailer(ctx, dst), "Root/Pages");
        pdf_obj *kids = pdf_dict_get(ctx, root, PDF_NAME(Kids));
        if (!pdf_is_array(ctx, kids))
            fz_throw(ctx, FZ_ERROR_GENERIC, "The page tree has no kids");
        /* Writes the inherited attributes into the source's page dictionary in memory, so that the
           plain lookups below find them without climbing the source tree. */
        pdf_flatten_inheritable_page_items(ctx, from);
        dict = pdf_new_dict(ctx, dst, 8);
        pdf_dict_put(ctx, dict, PDF_NAME(Type), PDF_NAME(Page));
        for (key = page_keys(); *key; key++)
        {
            /* A borrowed reference, NULL when the page lacks the key; the copy then lacks it too. */
            pdf_obj *value = pdf_dict_get(ctx, from, *key);
            if (value)
                pdf_dict_put_drop(ctx, dict, *key, pdf_graft_mapped_object(ctx, map, value));
        }
        /* Points at the target's root node, since the new page hangs directly from it whatever the
           depth of the page tree. */
        pdf_dict_put(ctx, dict, PDF_NAME(Parent), root);
        /* The new object's reference passes to the array. `dict` keeps its own reference, which
           fz_always drops. */
        pdf_array_push_drop(ctx, kids, pdf_add_object(ctx, dst, dict));
        /* Count is the number of leaf pages below the node, so it must grow with each kid added: 3
           pages become 4. The root is the only ancestor, so no other count changes. */
        pdf_dict_put_int(ctx, root, PDF_NAME(Count), pdf_dict_get_int(ctx, root, PDF_NAME(Count)) + 1);
    }
    fz_always(ctx)
        pdf_drop_obj(ctx, dict);
    fz_catch(ctx)
        fz_rethrow(ctx);
}

int32_t mupdf_copy_pages(ContextHolder *holder, BridgeDocument *dst, BridgeDocument *src, const int32_t *pages,
                         int32_t count, int32_t *err)
{
    fz_context *ctx = holder->ctx;
    pdf_graft_map *volatile map = NULL;
    /* An empty list is valid even with a NULL `pages`, and copies nothing. */
    if (!dst || !src || dst == src || count < 0 || (count > 0 && !pages))
    {
        *err = BRIDGE_ERR_OVERLAY_OR_COPY;
        return 0;
    }
    fz_try(ctx)
    {
        int32_t i;
        pdf_document *d = pdf_specifics(ctx, dst->document);
        pdf_document *s = pdf_specifics(ctx, src->document);
        if (!d || !s)
            fz_throw(ctx, FZ_ERROR_GENERIC, "Documents must be PDF");
        /* One map for the whole call remembers which source objects already have a copy. For pages
           {2, 2, 5} three page dictionaries are made, but the indirect objects that page 2 reaches
           are copied once and shared by its two copies. */
        map = pdf_new_graft_map(ctx, d);
        for (i = 0; i < count; i++)
            append_grafted_page(ctx, map, d, s, pages[i]);
    }
    fz_always(ctx)
        pdf_drop_graft_map(ctx, map);
    fz_catch(ctx)
    {
        *err = BRIDGE_ERR_OVERLAY_OR_COPY;
        return 0;
    }
    *err = BRIDGE_OK;
    return 1;
}

/* Also takes a half-built overlay: calloc in mupdf_begin_overlay leaves unset members NULL, and
   the drops ignore NULL. The document is borrowed and stays. */
static void release_overlay(fz_context *ctx, PageOverlay *ov)
{
    fz_drop_device(ctx, ov->device);
    fz_drop_buffer(ctx, ov->contents);
    fz_drop_buffer(ctx, ov->stamps);
    pdf_drop_obj(ctx, ov->resources);
    fz_drop_font(ctx, ov->font);
    free(ov);
}

/* A font that cannot be loaded does not raise. The result is then NULL, which leaves images,
   stamps and rectangles usable and makes only mupdf_overlay_text fail. */
static fz_font *overlay_font(fz_context *ctx)
{
    fz_font *volatile font = NULL;
    fz_try(ctx)
        font = fz_new_base14_font(ctx, "Helvetica");
    fz_catch(ctx)
        font = NULL;
    if (font)
        return font;
    fz_try(ctx)
        font = fz_new_base14_font(ctx, "Times-Roman");
    fz_catch(ctx)
        font = NULL;
    return font;
}

/* The overlay borrows the document, which must outlive it. */
PageOverlay *mupdf_begin_overlay(ContextHolder *holder, BridgeDocument *doc, int32_t page, int32_t *err)
{
    fz_context *ctx = holder->ctx;
    PageOverlay *volatile ov = NULL;
    pdf_page *volatile p = NULL;
    fz_try(ctx)
    {
        fz_rect mediabox;
        fz_matrix page_ctm, inverse;
        pdf_document *pdf = doc ? pdf_specifics(ctx, doc->document) : NULL;
        if (!pdf)
            fz_throw(ctx, FZ_ERROR_GENERIC, "Not a PDF");
        /* Plain calloc rather than MuPDF's allocator, matched by free in release_overlay. */
        ov = calloc(1, sizeof *ov);
        if (!ov)
            fz_throw(ctx, FZ_ERROR_GENERIC, "Out of memory allocating overlay");
        ov->pdf = pdf;
        ov->page = page;
        ov->contents = fz_new_buffer(ctx, 1024);
        ov->resources = pdf_new_dict(ctx, pdf, 1);
        ov->font = overlay_font(ctx);
        p = pdf_load_page(ctx, pdf, page);
        pdf_page_transform(ctx, p, &mediabox, &page_ctm);
        /* `page_ctm` leads from PDF user space to display space, so its inverse takes the caller's
           coordinates back. On an unrotated page 792 points high with its origin at 0, display
           (100, 50) becomes user (100, 742). */
        inverse = fz_invert_matrix(page_ctm);
        ov->to_user = inverse;
        /* The page's display bounds taken back to user space; attach_overlay uses them as the
           form's BBox, which clips the overlay to the visible page. */
        ov->user_box = fz_transform_rect(pdf_bound_page(ctx, p), inverse);
        /* The device gets the inverse as its base matrix, so the drawing calls can pass display
           coordinates unchanged. It adds the fonts and images it needs to `resources` and its
           operators to `contents`. */
        ov->device = pdf_new_pdf_device(ctx, pdf, inverse, ov->resources, ov->contents);
    }
    /* The page was needed only for its transform and bounds, so it goes on success as well. */
    fz_always(ctx)
        fz_drop_page(ctx, (fz_page *)p);
    fz_catch(ctx)
    {
        if (ov)
            release_overlay(ctx, ov);
        *err = BRIDGE_ERR_OVERLAY_OR_COPY;
        return NULL;
    }
    *err = BRIDGE_OK;
    return ov;
}

int32_t mupdf_overlay_image(ContextHolder *holder, PageOverlay *ov, const uint8_t *bytes, int32_t len, float x,
                            float y, float w, float h, float alpha)
{
    fz_context *ctx = holder->ctx;
    fz_buffer *volatile buf = NULL;
    fz_image *volatile img = NULL;
    /* Nothing to draw counts as success, and is tested before the device. */
    if (!ov || !bytes || len <= 0)
        return 0;
    if (!ov->device)
        return BRIDGE_ERR_OVERLAY_DRAW;
    fz_try(ctx)
    {
        buf = fz_new_buffer_from_copied_data(ctx, bytes, (size_t)len);
        /* The format is recognised from the bytes themselves, so the caller does not name it. */
        img = fz_new_image_from_buffer(ctx, buf);
        /* An image fills the unit square with its first row at y 0, so scaling and then shifting
           is enough. With x 100, y 50, w 200 and h 80, corner (1, 1) lands on (300, 130). */
        fz_fill_image(ctx, ov->device, img, fz_concat(fz_scale(w, h), fz_translate(x, y)), alpha,
                      fz_default_color_params);
    }
    fz_always(ctx)
    {
        fz_drop_image(ctx, img);
        fz_drop_buffer(ctx, buf);
    }
    fz_catch(ctx)
        return BRIDGE_ERR_OVERLAY_DRAW;
    return 0;
}

/* An image XObject over samples that the caller compressed as one zlib
 * stream; a soft mask when `smask` is NULL, else colour samples that come
 * through the TIFF predictor. */
static pdf_obj *add_flate_image(fz_context *ctx, pdf_document *pdf, int32_t width, int32_t height,
                                const uint8_t *bytes, size_t len, pdf_obj *smask)
{
    pdf_obj *volatile dict = NULL;
    fz_buffer *volatile buf = NULL;
    pdf_obj *volatile ref = NULL;
    fz_try(ctx)
    {
        /* The Filter and predictor entries only describe the bytes; nothing here checks that the
           data matches them. */
        dict = pdf_new_dict(ctx, pdf, 8);
        pdf_dict_put(ctx, dict, PDF_NAME(Type), PDF_NAME(XObject));
        pdf_dict_put(ctx, dict, PDF_NAME(Subtype), PDF_NAME(Image));
        pdf_dict_put_int(ctx, dict, PDF_NAME(Width), width);
        pdf_dict_put_int(ctx, dict, PDF_NAME(Height), height);
        /* The mask argument decides the kind of image: without one the samples are one grey byte
           per pixel, with one they are three RGB bytes. */
        pdf_dict_put(ctx, dict, PDF_NAME(ColorSpace), smask ? PDF_NAME(DeviceRGB) : PDF_NAME(DeviceGray));
        pdf_dict_put_int(ctx, dict, PDF_NAME(BitsPerComponent), 8);
        pdf_dict_put(ctx, dict, PDF_NAME(Filter), PDF_NAME(FlateDecode));
        if (smask)
        {
            pdf_obj *parms = pdf_dict_put_dict(ctx, dict, PDF_NAME(DecodeParms), 4);
            pdf_dict_put_int(ctx, parms, PDF_NAME(Predictor), 2);
            pdf_dict_put_int(ctx, parms, PDF_NAME(Colors), 3);
            pdf_dict_put_int(ctx, parms, PDF_NAME(BitsPerComponent), 8);
            /* The predictor works row by row, so Columns must equal the width. With 3 colours of 8
               bits, a row of 10 pixels is 30 bytes. */
            pdf_dict_put_int(ctx, parms, PDF_NAME(Columns), width);
            pdf_dict_put(ctx, dict, PDF_NAME(SMask), smask);
        }
        buf = fz_new_buffer_from_copied_data(ctx, bytes, len);
        /* The last argument says that the data is already compressed as the dictionary states, so
           it is stored unchanged. The returned reference belongs to the caller. */
        ref = pdf_add_stream(ctx, pdf, buf, dict, 1);
    }
    fz_always(ctx)
    {
        fz_drop_buffer(ctx, buf);
        pdf_drop_obj(ctx, dict);
    }
    fz_catch(ctx)
        fz_rethrow(ctx);
    return ref;
}

int32_t mupdf_overlay_stamp(ContextHolder *holder, PageOverlay *ov, int32_t width, int32_t height,
                            const uint8_t *rgb, size_t rgb_len, const uint8_t *alpha, size_t alpha_len, float x,
                            float y, float w, float h)
{
    fz_context *ctx = holder->ctx;
    pdf_obj *volatile mask = NULL;
    pdf_obj *volatile image = NULL;
    if (!ov)
        return 0;
    /* The lengths are of compressed data and cannot be compared with width times height, so they
       are only required not to be zero. */
    if (!ov->device || !rgb || !alpha || rgb_len == 0 || alpha_len == 0 || width <= 0 || height <= 0)
        return BRIDGE_ERR_OVERLAY_DRAW;
    fz_try(ctx)
    {
        char name[40];
        /* A PDF image's first row lies at the top of its unit square. */
        const fz_matrix place =
            fz_concat(fz_concat(fz_make_matrix(1, 0, 0, -1, 0, 1), fz_make_matrix(w, 0, 0, h, x, y)), ov->to_user);
        /* The mask comes first because the colour image's dictionary refers to it. */
        mask = add_flate_image(ctx, ov->pdf, width, height, alpha, alpha_len, NULL);
        image = add_flate_image(ctx, ov->pdf, width, height, rgb, rgb_len, mask);
        /* The writing device names its images Img<n>: this prefix never meets them. */
        snprintf(name, sizeof name, "XObject/BrevStamp%d", ov->stamp_count);
        /* The path form creates the XObject dictionary when it is not there yet; the device's own
           images share it. */
        pdf_dict_putp(ctx, ov->resources, name, image);
        if (!ov->stamps)
            ov->stamps = fz_new_buffer(ctx, 256);
        /* Stamps bypass the device, so `place` already includes the step to user space. On the 792
           point page, x 100, y 50, w 200, h 80 gives "200 0 0 80 100 662 cm": the top edge is at
           742, which is display y 50. The q and Q keep one stamp's matrix from moving the next. */
        fz_append_printf(ctx, ov->stamps, "q %g %g %g %g %g %g cm /BrevStamp%d Do Q\n", place.a, place.b, place.c,
                         place.d, place.e, place.f, ov->stamp_count);
        ov->stamp_count++;
    }
    /* The resource dictionary holds its own reference to the image, and the image's dictionary one
       to the mask, so both local references can go. */
    fz_always(ctx)
    {
        pdf_drop_obj(ctx, image);
        pdf_drop_obj(ctx, mask);
    }
    fz_catch(ctx)
        return BRIDGE_ERR_OVERLAY_DRAW;
    return 0;
}

int32_t mupdf_overlay_rect(ContextHolder *holder, PageOverlay *ov, float x, float y, float w, float h,
                           float line_width, float r, float g, float b, float alpha, int32_t fill)
{
    fz_context *ctx = holder->ctx;
    fz_path *volatile path = NULL;
    fz_stroke_state *volatile stroke = NULL;
    const float color[3] = {r, g, b};
    if (!ov)
        return 0;
    if (!ov->device)
        return BRIDGE_ERR_OVERLAY_DRAW;
    fz_try(ctx)
    {
        path = fz_new_path(ctx);
        fz_moveto(ctx, path, x, y);
        fz_lineto(ctx, path, x + w, y);
        fz_lineto(ctx, path, x + w, y + h);
        fz_lineto(ctx, path, x, y + h);
        /* Closing the path gives a stroked outline a proper join at its starting corner instead of
           two loose ends. */
        fz_closepath(ctx, path);
        if (fill)
            fz_fill_path(ctx, ov->device, path, 0, fz_identity, fz_device_rgb(ctx), color, alpha,
                         fz_default_color_params);
        else
        {
            /* The stroke lies centred on the outline: x 10, w 20 and a line width of 2 put ink
               from 9 to 31. A filled rectangle ignores `line_width`. */
            stroke = fz_new_stroke_state(ctx);
            stroke->linewidth = line_width;
            fz_stroke_path(ctx, ov->device, path, stroke, fz_identity, fz_device_rgb(ctx), color, alpha,
                           fz_default_color_params);
        }
    }
    fz_always(ctx)
    {
        fz_drop_stroke_state(ctx, stroke);
        fz_drop_path(ctx, path);
    }
    fz_catch(ctx)
        return BRIDGE_ERR_OVERLAY_DRAW;
    return 0;
}

int32_t mupdf_overlay_text(ContextHolder *holder, PageOverlay *ov, float x, float y, const char *text, float size,
                           float r, float g, float b)
{
    fz_context *ctx = holder->ctx;
    fz_text *volatile t = NULL;
    const float color[3] = {r, g, b};
    if (!ov || !text)
        return 0;
    if (!ov->font || !ov->device)
        return BRIDGE_ERR_OVERLAY_DRAW;
    fz_try(ctx)
    {
        t = fz_new_text(ctx);
        /* Glyph outlines have y pointing up and display space has it pointing down, hence the
           negative y scale. At size 12 a point 0.7 above the baseline lands 8.4 above `y`. */
        fz_show_string(ctx, t, ov->font, fz_concat(fz_scale(size, -size), fz_translate(x, y)), text, 0, 0,
                       FZ_BIDI_LTR, FZ_LANG_UNSET);
        fz_fill_text(ctx, ov->device, t, fz_identity, fz_device_rgb(ctx), color, 1.0f, fz_default_color_params);
    }
    fz_always(ctx)
        fz_drop_text(ctx, t);
    fz_catch(ctx)
        return BRIDGE_ERR_OVERLAY_DRAW;
    return 0;
}

/* Lays the text out as mupdf_overlay_text does, with the same font and scale, but draws nothing
   and so needs no device. The position is left out because it does not affect the width. */
float mupdf_measure_text(ContextHolder *holder, PageOverlay *ov, const char *text, float size)
{
    fz_context *ctx = holder->ctx;
    fz_text *volatile t = NULL;
    volatile float width = 0;
    if (!ov || !text || !ov->font)
        return 0;
    fz_try(ctx)
    {
        fz_rect box;
        t = fz_new_text(ctx);
        fz_show_string(ctx, t, ov->font, fz_scale(size, -size), text, 0, 0, FZ_BIDI_LTR, FZ_LANG_UNSET);
        box = fz_bound_text(ctx, t, NULL, fz_identity);
        width = box.x1 - box.x0;
    }
    fz_always(ctx)
        fz_drop_text(ctx, t);
    fz_catch(ctx)
        return 0;
    return width;
}

/* Makes the tiny operator streams that go around a page's content. `bytes` must be NUL-terminated;
   the returned reference belongs to the caller. */
static pdf_obj *add_raw_stream(fz_context *ctx, pdf_document *pdf, const char *bytes)
{
    fz_buffer *volatile buf = NULL;
    pdf_obj *volatile ref = NULL;
    fz_try(ctx)
    {
        buf = fz_new_buffer_from_copied_data(ctx, (const unsigned char *)bytes, strlen(bytes));
        ref = pdf_add_stream(ctx, pdf, buf, NULL, 0);
    }
    fz_always(ctx)
        fz_drop_buffer(ctx, buf);
    fz_catch(ctx)
        fz_rethrow(ctx);
    return ref;
}

/* The page's own dictionary under `key`, made direct and unshared so that
 * adding to it never changes another page. Creates it when missing or not
 * a dictionary. */
static pdf_obj *own_dict(fz_context *ctx, pdf_document *pdf, pdf_obj *holder_dict, pdf_obj *key, pdf_obj *found)
{
    /* The copy is shallow: the entries still refer to the same objects, but adding a key affects
       only the copy. */
    pdf_obj *copy = pdf_is_dict(ctx, found) ? pdf_copy_dict(ctx, found) : pdf_new_dict(ctx, pdf, 2);
    /* The reference passes to `holder_dict`, so the returned pointer is borrowed and must not be
       dropped by the caller. */
    pdf_dict_put_drop(ctx, holder_dict, key, copy);
    return copy;
}

/* A name for the overlay form that the page's XObject dictionary lacks. */
static pdf_obj *unused_xobject_name(fz_context *ctx, pdf_obj *xobjects)
{
    char name[32];
    int n;
    /* A page that already carries BrevOverlay0 from an earlier overlay gets BrevOverlay1. The
       caller drops the returned name. */
    for (n = 0;; n++)
    {
        snprintf(name, sizeof name, "BrevOverlay%d", n);
        if (!pdf_dict_gets(ctx, xobjects, name))
            return pdf_new_name(ctx, name);
    }
}

/* Needs the device closed first, so that `contents` is complete. Raises on failure;
   mupdf_end_overlay frees the overlay either way. */
static void attach_overlay(fz_context *ctx, PageOverlay *ov)
{
    pdf_document *pdf = ov->pdf;
    pdf_obj *volatile form_dict = NULL;
    pdf_obj *volatile form = NULL;
    pdf_obj *volatile name = NULL;
    pdf_obj *volatile contents = NULL;
    fz_buffer *volatile invoke = NULL;
    fz_try(ctx)
    {
        pdf_obj *page_obj, *resources, *xobjects, *old;
        pdf_obj *invoke_ref, *q_ref, *big_q_ref;
        int i, n;

        form_dict = pdf_new_dict(ctx, pdf, 5);
        pdf_dict_put(ctx, form_dict, PDF_NAME(Type), PDF_NAME(XObject));
        pdf_dict_put(ctx, form_dict, PDF_NAME(Subtype), PDF_NAME(Form));
        pdf_dict_put_rect(ctx, form_dict, PDF_NAME(BBox), ov->user_box);
        pdf_dict_put(ctx, form_dict, PDF_NAME(Resources), ov->resources);
        /* Stamps are the ground layer: they come before everything drawn through the device. */
        if (ov->stamps)
            fz_append_buffer(ctx, ov->stamps, ov->contents);
        /* When there are stamps, their buffer now holds both layers; otherwise the device's
           operators are the whole form. */
        form = pdf_add_stream(ctx, pdf, ov->stamps ? ov->stamps : ov->contents, form_dict, 0);

        /* The returned page object is borrowed, so it is not dropped below. */
        page_obj = pdf_lookup_page_obj(ctx, pdf, ov->page);
        if (!page_obj)
            fz_throw(ctx, FZ_ERROR_GENERIC, "Page missing");

        /* Inherited resources become the page's own before anything is added. */
        resources = own_dict(ctx, pdf, page_obj, PDF_NAME(Resources),
                             pdf_dict_get_inheritable(ctx, page_obj, PDF_NAME(Resources)));
        xobjects =
            own_dict(ctx, pdf, resources, PDF_NAME(XObject), pdf_dict_get(ctx, resources, PDF_NAME(XObject)));
        name = unused_xobject_name(ctx, xobjects);
        pdf_dict_put(ctx, xobjects, name, form);

        invoke = fz_new_buffer(ctx, 64);
        /* The page itself only calls the form. The overlay's operators stay inside it with their
           own resources. */
        fz_append_printf(ctx, invoke, "/%s Do\n", pdf_to_name(ctx, name));
        invoke_ref = pdf_add_stream(ctx, pdf, invoke, NULL, 0);

        old = pdf_dict_get(ctx, page_obj, PDF_NAME(Contents));
        if (!old)
        {
            /* Without earlier content there is no graphics state to shield the overlay from, so no
               q and Q are needed. */
            pdf_dict_put_drop(ctx, page_obj, PDF_NAME(Contents), invoke_ref);
        }
        else
        {
            /* A new array is built instead of extending the old one, which may be an object shared
               with other pages. Contents [A B] becomes [q A B Q call], with the existing streams
               referenced and not rewritten. */
            contents = pdf_new_array(ctx, pdf, 4);
            q_ref = add_raw_stream(ctx, pdf, "q\n");
            pdf_array_push_drop(ctx, contents, q_ref);
            if (pdf_is_array(ctx, old))
            {
                n = pdf_array_len(ctx, old);
                /* Pushing keeps a new reference to each entry, since pdf_array_get only lends one. */
                for (i = 0; i < n; i++)
                    pdf_array_push(ctx, contents, pdf_array_get(ctx, old, i));
            }
            else
                pdf_array_push(ctx, contents, old);
            /* Restores the state saved by the leading q, so a matrix, clip or colour set by the
               old content does not reach the overlay. */
            big_q_ref = add_raw_stream(ctx, pdf, "Q\n");
            pdf_array_push_drop(ctx, contents, big_q_ref);
            pdf_array_push_drop(ctx, contents, invoke_ref);
            pdf_dict_put(ctx, page_obj, PDF_NAME(Contents), contents);
        }
    }
    fz_always(ctx)
    {
        fz_drop_buffer(ctx, invoke);
        pdf_drop_obj(ctx, contents);
        pdf_drop_obj(ctx, name);
        pdf_drop_obj(ctx, form);
        pdf_drop_obj(ctx, form_dict);
    }
    fz_catch(ctx)
        fz_rethrow(ctx);
}

int32_t mupdf_end_overlay(ContextHolder *holder, PageOverlay *ov)
{
    fz_context *ctx = holder->ctx;
    volatile int32_t result = 0;
    if (!ov)
        return 0;
    fz_try(ctx)
    {
        /* Closing makes the device finish its output, so it must come before attach_overlay reads
           `contents`. */
        fz_close_device(ctx, ov->device);
        fz_drop_device(ctx, ov->device);
        /* Cleared so that release_overlay does not drop the device a second time. If closing
           raises, the pointer is still set and release_overlay drops it there. */
        ov->device = NULL;
        attach_overlay(ctx, ov);
    }
    fz_catch(ctx)
        result = BRIDGE_ERR_OVERLAY_OR_COPY;
    /* Runs after success and failure alike, so the caller must not use `ov` again. */
    release_overlay(ctx, ov);
    return result;
}

int32_t mupdf_save_pdf(ContextHolder *holder, BridgeDocument *doc, const char *path, char *why, size_t why_size)
{
    fz_context *ctx = holder->ctx;
    if (!doc || !path)
        return BRIDGE_ERR_SAVE;
    fz_try(ctx)
    {
        /* A copy of the defaults, so the change below affects only this save. */
        pdf_write_options opts = pdf_default_write_options;
        pdf_document *pdf = pdf_specifics(ctx, doc->document);
        if (!pdf)
            fz_throw(ctx, FZ_ERROR_GENERIC, "Not a PDF document");
        opts.do_compress = 1;
        pdf_save_document(ctx, pdf, path, &opts);
    }
    fz_catch(ctx)
    {
        /* A size of 0 leaves no room even for the terminator, so nothing is written then. */
        if (why && why_size > 0)
            snprintf(why, why_size, "%s", fz_caught_message(ctx));
        return BRIDGE_ERR_SAVE;
    }
    return 0;
}
