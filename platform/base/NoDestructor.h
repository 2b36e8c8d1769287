#pragma once

#include <new>
#include <utility>

namespace platform {

// Holds a process-wide object that is made on first use and never destroyed. Pool threads, the
// signal thread and work still in flight may use such an object while the program exits, and the
// order in which static destructors run is not ours to choose: an object that is never destroyed
// is always there. Every process-wide object lives in one, as a function-local static:
//
//   static NoDestructor<std::shared_ptr<UIScreen>> screen(std::make_shared<UIScreen>());
//   return *screen;
//
// What an object must do at the end of a run (write a cache, remove a file) it does in the
// program's own end, never in a destructor that runs at exit.
template <typename T>
class NoDestructor {
 public:
  template <typename... Args>
  explicit NoDestructor(Args&&... args) {
    new (m_storage) T(std::forward<Args>(args)...);
  }
  NoDestructor(const NoDestructor&) = delete;
  NoDestructor& operator=(const NoDestructor&) = delete;
  ~NoDestructor() = default;

  T& operator*() { return *get(); }
  const T& operator*() const { return *get(); }
  T* operator->() { return get(); }
  const T* operator->() const { return get(); }
  T* get() { return std::launder(reinterpret_cast<T*>(m_storage)); }
  const T* get() const { return std::launder(reinterpret_cast<const T*>(m_storage)); }

 private:
  alignas(T) unsigned char m_storage[sizeof(T)];
};

}  // namespace platform
