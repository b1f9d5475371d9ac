#pragma once
// What the processor offers beyond the build's baseline, asked once: hot
// loops built for more check it before they run.

namespace brev {

#if defined(__x86_64__) || defined(__i386__)
inline bool cpu_has_avx2() {
    static const bool yes = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return yes;
}
#else
constexpr bool cpu_has_avx2() { return false; }
#endif

}  // namespace brev
