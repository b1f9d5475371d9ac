/*
 * Builds and tears down the state that outlives single commands, and serves lookups on it. The
 * lookups take one lock, do a small piece of work and return a shared handle or a moved-out value,
 * so the caller holds no guard afterwards. Destruction hooks belong to the process rather than to
 * one state and sit behind a mutex of their own.
 */
#include "doc_state/app_state.hpp"

#include <cstdlib>
#include <functional>
#include <mutex>
#include <vector>

namespace brev {

std::size_t PageCacheKeyHash::operator()(const PageCacheKey& k) const noexcept {
    std::size_t h = std::hash<std::string>{}(k.doc_id);
    // Mixing in the shifted running hash makes field order count, so the same text as doc_id or as
    // variant usually hashes differently.
    h ^= std::hash<std::int32_t>{}(k.page_index) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    h ^= std::hash<std::string>{}(k.variant) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
}

std::size_t parse_rgba_cache_capacity(const char* value) {
    if (value == nullptr) return kDefaultRgbaCacheCapacity;
    const char* p = value;
    if (*p == '+') ++p;
    if (*p == '\0') return kDefaultRgbaCacheCapacity;
    std::uint64_t n = 0;
    for (; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return kDefaultRgbaCacheCapacity;
        const std::uint64_t digit = static_cast<std::uint64_t>(*p - '0');
        // Tests before multiplying, since unsigned overflow would wrap silently. With digit 6 the
        // limit is 1844674407370955160, so 18446744073709551616 gives the default, while the same
        // number ending in 5 still fits.
        if (n > (UINT64_MAX - digit) / 10) return kDefaultRgbaCacheCapacity;
        n = n * 10 + digit;
    }
    if (n == 0) return kDefaultRgbaCacheCapacity;
    return static_cast<std::size_t>(n);
}

std::size_t rgba_cache_capacity() { return parse_rgba_cache_capacity(std::getenv("BREVANTILE_RGBA_CACHE_SIZE")); }

AppState::AppState()
    : documents(),
      pending_open_path(),
      markup_store(),
      page_cache(kPageCacheCapacity),
      rgba_cache(rgba_cache_capacity()) {}

namespace {

std::mutex& destroy_hooks_mutex() {
    static std::mutex m;
    return m;
}

std::vector<std::function<void(const AppState*)>>& destroy_hooks() {
    static std::vector<std::function<void(const AppState*)>> hooks;
    return hooks;
}

}  // namespace

void AppState::on_destroy(std::function<void(const AppState*)> hook) {
    std::lock_guard lock(destroy_hooks_mutex());
    destroy_hooks().push_back(std::move(hook));
}

AppState::~AppState() {
    std::vector<std::function<void(const AppState*)>> hooks;
    {
        // The hooks are copied so that they run without the mutex; a hook that calls on_destroy
        // would otherwise deadlock. One registered after this copy is not run for this state.
        std::lock_guard lock(destroy_hooks_mutex());
        hooks = destroy_hooks();
    }
    for (const auto& hook : hooks) hook(this);
}

Expected<std::shared_ptr<MuPdfDoc>, LookupFailure> AppState::find_document(const std::string& id) {
    auto docs = documents.read();
    if (!docs) return fail(LookupFailure::Poisoned);
    auto it = (*docs)->find(id);
    if (it == (*docs)->end()) return fail(LookupFailure::Missing);
    return it->second;
}

std::optional<std::string> AppState::take_pending_open_path() {
    auto guard = pending_open_path.lock();
    if (!guard) return std::nullopt;
    if ((*guard)->empty()) return std::nullopt;
    std::optional<std::string> taken = std::move((*guard)->front());
    (*guard)->pop_front();
    return taken;
}

}  // namespace brev
