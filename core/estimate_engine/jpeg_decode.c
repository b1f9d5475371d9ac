/*
 * Turns JPEG bytes held in memory into a cairo surface of 32-bit pixels, one scanline at a time. A
 * fatal libjpeg error goes through on_error, which jumps back to the setjmp in brev_decode_jpeg,
 * where the cause is written to err and everything is released. CMYK and YCCK rows pass through a
 * side buffer and cmyk_to_bgrx; other colour spaces are decoded straight into the surface.
 */
#include "estimate_engine/jpeg_decode.h"

#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
/* jpeglib.h needs FILE declared first. */
#include <jpeglib.h>
#include <string.h>

struct error_manager {
    /* Must stay the first member: on_error casts cinfo->err, which points at base, back to the
       whole struct. */
    struct jpeg_error_mgr base;
    jmp_buf escape;
};

static void on_error(j_common_ptr cinfo) {
    struct error_manager* e = (struct error_manager*)cinfo->err;
    /* libjpeg does not expect error_exit to return, so control leaves by the jump. */
    longjmp(e->escape, 1);
}

/* Drops messages that libjpeg would otherwise print to stderr. */
static void on_message(j_common_ptr cinfo) { (void)cinfo; }

/* One CMYK pixel as BGRX; Adobe files store the channels inverted. */
static void cmyk_to_bgrx(const unsigned char* in, unsigned char* out, int inverted) {
    /* After the optional flip, 255 means no ink, so the product over 255 is the light left: c =
       255 and k = 128 give red 128. */
    unsigned c = in[0], m = in[1], y = in[2], k = in[3];
    if (!inverted) {
        c = 255 - c;
        m = 255 - m;
        y = 255 - y;
        k = 255 - k;
    }
    out[0] = (unsigned char)(y * k / 255);
    out[1] = (unsigned char)(m * k / 255);
    out[2] = (unsigned char)(c * k / 255);
    out[3] = 255;
}

cairo_surface_t* brev_decode_jpeg(const unsigned char* data, size_t size, unsigned max_side,
                                  unsigned long long max_pixels, char* err, size_t err_len) {
    struct jpeg_decompress_struct cinfo;
    struct error_manager jerr;
    /* volatile keeps values assigned after setjmp readable once longjmp has come back to it. */
    cairo_surface_t* volatile surface = NULL;
    unsigned char* volatile cmyk_row = NULL;

    cinfo.err = jpeg_std_error(&jerr.base);
    jerr.base.error_exit = on_error;
    jerr.base.output_message = on_message;
    if (setjmp(jerr.escape)) {
        char text[JMSG_LENGTH_MAX];
        (*cinfo.err->format_message)((j_common_ptr)&cinfo, text);
        snprintf(err, err_len, "invalid JPEG: %s", text);
        jpeg_destroy_decompress(&cinfo);
        if (surface) cairo_surface_destroy(surface);
        free(cmyk_row);
        return NULL;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, (unsigned long)size);
    jpeg_read_header(&cinfo, TRUE);
    if (cinfo.image_width == 0 || cinfo.image_height == 0 || cinfo.image_width > max_side ||
        cinfo.image_height > max_side ||
        (unsigned long long)cinfo.image_width * cinfo.image_height > max_pixels) {
        snprintf(err, err_len, "image of %u x %u pixels is larger than allowed", cinfo.image_width,
                 cinfo.image_height);
        jpeg_destroy_decompress(&cinfo);
        return NULL;
    }
    /* libjpeg converts YCCK to CMYK but not CMYK to RGB, so that last step is done here. */
    const int cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRX;
    jpeg_start_decompress(&cinfo);

    surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, (int)cinfo.output_width, (int)cinfo.output_height);
    /* cairo hands back an error surface rather than NULL, so only the status tells. */
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        snprintf(err, err_len, "%s", cairo_status_to_string(cairo_surface_status(surface)));
        jpeg_destroy_decompress(&cinfo);
        cairo_surface_destroy(surface);
        return NULL;
    }
    unsigned char* pixels = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    if (cmyk) cmyk_row = malloc((size_t)cinfo.output_width * 4);
    if (cmyk && !cmyk_row) {
        snprintf(err, err_len, "out of memory");
        jpeg_destroy_decompress(&cinfo);
        cairo_surface_destroy(surface);
        return NULL;
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        /* Computed before the read, because jpeg_read_scanlines advances output_scanline. */
        unsigned char* dest = pixels + (size_t)cinfo.output_scanline * (size_t)stride;
        JSAMPROW row = cmyk ? cmyk_row : dest;
        jpeg_read_scanlines(&cinfo, &row, 1);
        if (cmyk)
            for (unsigned x = 0; x < cinfo.output_width; ++x)
                cmyk_to_bgrx(cmyk_row + 4 * x, dest + 4 * x, cinfo.saw_Adobe_marker);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    free(cmyk_row);
    /* The pixels were written directly, so cairo must be told before it uses the surface. */
    cairo_surface_mark_dirty(surface);
    return surface;
}
