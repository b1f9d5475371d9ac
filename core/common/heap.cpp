#include "common/heap.hpp"

#include <malloc.h>

namespace brev {

void configure_heap() {
    // Setting either turns off glibc's own adjustment of both, so both are
    // set: blocks under 4 MiB come from the heap (font tables, text records),
    // larger ones get their own mapping, and up to 8 MiB of freed heap is
    // kept for the next use.
    constexpr int kOwnMapping = 4 << 20;
    constexpr int kKeptFree = 8 << 20;
    // Advice only: a C library without these settings keeps its defaults.
    mallopt(M_MMAP_THRESHOLD, kOwnMapping);
    mallopt(M_TRIM_THRESHOLD, kKeptFree);
}

}  // namespace brev
