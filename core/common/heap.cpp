#include "common/heap.hpp"

#include <malloc.h>

namespace brev {

void configure_heap() {
    constexpr int kKeptFree = 8 << 20;
    // Advice only: a C library without these settings keeps its defaults.
    mallopt(M_TRIM_THRESHOLD, kKeptFree);
}

}  // namespace brev
