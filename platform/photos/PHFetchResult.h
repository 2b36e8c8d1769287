#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "platform/base/Check.h"

namespace platform {

// The objects a fetch found, in the fetch's order. A snapshot: later changes of the library do not
// show in it.
template <typename T>
class PHFetchResult {
 public:
  PHFetchResult() = default;
  explicit PHFetchResult(std::vector<std::shared_ptr<T>> objects) : m_objects(std::move(objects)) {}

  size_t count() const { return m_objects.size(); }
  // Asking past the end is a programming error.
  const std::shared_ptr<T>& objectAtIndex(size_t index) const {
    LX_CHECK(index < m_objects.size());
    return m_objects[index];
  }
  std::shared_ptr<T> firstObject() const { return m_objects.empty() ? nullptr : m_objects.front(); }
  // Calls `block` with each object and its index, in order, until it sets `*stop`.
  void enumerateObjectsUsingBlock(const std::function<void(const std::shared_ptr<T>&, size_t, bool*)>& block) const {
    bool stop = false;
    for (size_t i = 0; i < m_objects.size() && !stop; ++i)
      block(m_objects[i], i, &stop);
  }

 private:
  std::vector<std::shared_ptr<T>> m_objects;
};

}  // namespace platform
