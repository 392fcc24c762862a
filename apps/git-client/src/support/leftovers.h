// What a worker is done with but has not freed yet. Freeing a large
// repository's handles (its index, caches and packs) takes milliseconds; the
// worker hands its outcome over first and frees these after, so that the
// window does not wait for it.
#pragma once

#include <memory>
#include <utility>
#include <vector>

namespace gitclient {

class Leftovers {
 public:
  // Keeps `value` until release() or the end of this object.
  template <typename T>
  void keep(T value) {
    held_.push_back(std::make_shared<T>(std::move(value)));
  }

  // Frees what was kept, last kept first.
  void release() {
    while (!held_.empty()) held_.pop_back();
  }

  bool empty() const { return held_.empty(); }

  Leftovers() = default;
  ~Leftovers() { release(); }
  Leftovers(const Leftovers&) = delete;
  Leftovers& operator=(const Leftovers&) = delete;

 private:
  std::vector<std::shared_ptr<void>> held_;
};

}  // namespace gitclient
