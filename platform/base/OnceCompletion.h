#pragma once

#include <utility>

#include "platform/base/Check.h"
#include "platform/base/MoveOnlyFunction.h"

namespace platform {

template <typename Signature>
class OnceCompletion;

// A completion that must run exactly once. Calling it twice is a programming error and stops the
// process; dropping it uncalled is caught in debug builds. Call it as `std::move(completion)(args)`.
template <typename... Args>
class OnceCompletion<void(Args...)> {
 public:
  OnceCompletion() = default;
  OnceCompletion(std::nullptr_t) {}
  template <typename F, typename = std::enable_if_t<
                            !std::is_same_v<std::decay_t<F>, OnceCompletion> &&
                            std::is_invocable_v<F&, Args...>>>
  OnceCompletion(F&& f) : m_fn(std::forward<F>(f)) {}

  OnceCompletion(OnceCompletion&& other) noexcept : m_fn(std::exchange(other.m_fn, nullptr)) {}
  OnceCompletion& operator=(OnceCompletion&& other) noexcept {
    if (this != &other) {
      checkNotPending();
      m_fn = std::exchange(other.m_fn, nullptr);
    }
    return *this;
  }
  ~OnceCompletion() { checkNotPending(); }

  explicit operator bool() const { return static_cast<bool>(m_fn); }

  void operator()(Args... args) && {
    LX_CHECK(m_fn);  // a second call is a bug, not a no-op
    std::exchange(m_fn, nullptr)(std::forward<Args>(args)...);
  }

 private:
  void checkNotPending() const {
#ifndef NDEBUG
    LX_CHECK(!m_fn);  // dropped without being called
#endif
  }
  MoveOnlyFunction<void(Args...)> m_fn;
};

}  // namespace platform
