// A small bounded least-recently-used map.
#pragma once

#include <cstddef>
#include <list>
#include <unordered_map>
#include <utility>

namespace shell::ui {

template <typename Key, typename Value, typename Hash = std::hash<Key>,
          typename Equal = std::equal_to<Key>>
class LruCache {
 public:
  explicit LruCache(std::size_t capacity) : capacity_(capacity) {}

  // The value under `key`, marked as most recently used; null when absent.
  // `key` may be of another type that Hash and Equal take (a view of a key:
  // no key is built for a lookup).
  template <typename K>
  Value* find(const K& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return nullptr;
    order_.splice(order_.begin(), order_, it->second);
    return &it->second->second;
  }

  // Inserts (or replaces) and returns the stored value; evicts the least
  // recently used entry beyond the capacity.
  Value& put(Key key, Value value) {
    if (Value* v = find(key)) {
      *v = std::move(value);
      return *v;
    }
    order_.emplace_front(std::move(key), std::move(value));
    index_.emplace(order_.front().first, order_.begin());
    if (order_.size() > capacity_) {
      index_.erase(order_.back().first);
      order_.pop_back();
    }
    return order_.front().second;
  }

  std::size_t size() const { return order_.size(); }
  std::size_t capacity() const { return capacity_; }
  void clear() {
    index_.clear();
    order_.clear();
  }

 private:
  std::size_t capacity_;
  std::list<std::pair<Key, Value>> order_;
  std::unordered_map<Key, typename std::list<std::pair<Key, Value>>::iterator, Hash, Equal> index_;
};

}  // namespace shell::ui
