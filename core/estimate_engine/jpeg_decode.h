/* JPEG decoding for report images, in C because libjpeg reports errors by
   longjmp, which must never cross C++ frames. */
#pragma once
#include <cairo.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Decodes JPEG bytes into a new CAIRO_FORMAT_RGB24 surface (caller destroys).
   Images wider or taller than max_side or with more than max_pixels pixels
   are refused before any pixel memory is allocated. Returns NULL and writes
   the cause to err on failure. */
cairo_surface_t* brev_decode_jpeg(const unsigned char* data, size_t size, unsigned max_side,
                                  unsigned long long max_pixels, char* err, size_t err_len);

#ifdef __cplusplus
}
#endif
