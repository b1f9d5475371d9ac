#pragma once
// Node-based LRU cache: allocates per entry, nothing up front, so a huge
// capacity costs nothing until it is used.
#include <cstddef>
#include <list>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace brev {

template <class K, class V, class Hash = std::hash<K>>
class LruCache {
public:
    explicit LruCache(std::size_t capacity) : capacity_(capacity < 1 ? 1 : capacity) {}

    std::size_t capacity() const { return capacity_; }
    std::size_t size() const { return map_.size(); }

    // Looks up and marks the entry most recently used.
    const V* get(const K& key) {
        auto it = map_.find(key);
        if (it == map_.end()) return nullptr;
        order_.splice(order_.begin(), order_, it->second);
        return &it->second->second;
    }
    // Looks up without changing the order.
    bool contains(const K& key) const { return map_.count(key) != 0; }

    // Inserts or replaces; a replacement keeps the size, a new key over
    // capacity evicts the least recently used entry.
    void put(K key, V value) {
        auto it = map_.find(key);
        if (it != map_.end()) {
            it->second->second = std::move(value);
            order_.splice(order_.begin(), order_, it->second);
            return;
        }
        if (map_.size() >= capacity_) {
            map_.erase(order_.back().first);
            order_.pop_back();
        }
        order_.emplace_front(std::move(key), std::move(value));
        map_.emplace(order_.front().first, order_.begin());
    }

    std::optional<V> pop(const K& key) {
        auto it = map_.find(key);
        if (it == map_.end()) return std::nullopt;
        V v = std::move(it->second->second);
        order_.erase(it->second);
        map_.erase(it);
        return v;
    }

    // Keys from most to least recently used.
    std::vector<K> keys() const {
        std::vector<K> out;
        out.reserve(order_.size());
        for (const auto& e : order_) out.push_back(e.first);
        return out;
    }

    template <class Pred>
    std::size_t remove_if(Pred pred) {
        std::size_t n = 0;
        for (auto it = order_.begin(); it != order_.end();) {
            if (pred(it->first)) {
                map_.erase(it->first);
                it = order_.erase(it);
                ++n;
            } else {
                ++it;
            }
        }
        return n;
    }

    void clear() {
        map_.clear();
        order_.clear();
    }

private:
    using Entry = std::pair<K, V>;
    std::size_t capacity_;
    std::list<Entry> order_;
    std::unordered_map<K, typename std::list<Entry>::iterator, Hash> map_;
};

}  // namespace brev
