#pragma once
// Everything that lives between commands, each part behind a lock of its own.
// Lock rules: no operation holds two of these locks, except that a cache mutex
// may be taken under the documents read lock; never the documents lock under
// a cache mutex. The documents lock guards the map only: work on a document
// runs on the shared handle after the lock is let go.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/expected.hpp"
#include "common/lru_cache.hpp"
#include "common/poison_lock.hpp"
#include "markup_state/markup_store.hpp"

namespace brev {

class MuPdfDoc;

struct PageCacheKey {
    std::string doc_id;
    std::int32_t page_index = 0;
    std::string variant;
    bool operator==(const PageCacheKey&) const = default;
};

struct PageCacheKeyHash {
    std::size_t operator()(const PageCacheKey& k) const noexcept;
};

using ImageBytes = std::shared_ptr<const std::vector<std::uint8_t>>;
using DocumentMap = std::unordered_map<std::string, std::shared_ptr<MuPdfDoc>>;
using PageImageCache = LruCache<PageCacheKey, ImageBytes, PageCacheKeyHash>;

constexpr std::size_t kPageCacheCapacity = 20;
constexpr std::size_t kDefaultRgbaCacheCapacity = 8;

// Capacity of the RGBA frame cache from a BREVANTILE_RGBA_CACHE_SIZE value:
// an optional "+" and decimal digits only, fitting 64 bits; anything else,
// zero included, gives the default.
std::size_t parse_rgba_cache_capacity(const char* value);
std::size_t rgba_cache_capacity();

// Why a document lookup found no handle.
enum class LookupFailure { Poisoned, Missing };

struct AppState {
    AppState();
    ~AppState();
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    PoisonSharedMutex<DocumentMap> documents;
    // Project files handed to the program, the cold start's and then those of
    // later starts, oldest first, kept until the interface takes them.
    PoisonMutex<std::deque<std::string>> pending_open_path;
    PoisonSharedMutex<MarkupStore> markup_store;
    PoisonMutex<PageImageCache> page_cache;
    PoisonMutex<PageImageCache> rgba_cache;

    // Services that keep a reference to a state (the file watcher's
    // registrations of its documents) register a hook that lets go of it;
    // every hook runs when a state is destroyed, before its fields are.
    static void on_destroy(std::function<void(const AppState*)> hook);

    // The handle stored under `id`, shared: the documents lock is held only for
    // the lookup, and the handle stays open for its holder even when the id is
    // replaced meanwhile.
    Expected<std::shared_ptr<MuPdfDoc>, LookupFailure> find_document(const std::string& id);

    // Takes the oldest waiting project path out; nothing when none waits or
    // the lock is poisoned.
    std::optional<std::string> take_pending_open_path();
};

}  // namespace brev
