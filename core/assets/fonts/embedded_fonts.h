/* The report fonts linked into the executable. */
#pragma once
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

struct brev_embedded_font {
    const char* file_name;
    const unsigned char* begin;
    const unsigned char* end;
};

/* The fonts in a fixed order; *count receives their number. Static storage. */
const struct brev_embedded_font* brev_embedded_fonts(size_t* count);

#ifdef __cplusplus
}
#endif
