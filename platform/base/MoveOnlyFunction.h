/*
 * Hides a callable's type behind a heap-allocated Model, reached through Concept's virtual call.
 * The holder owns it through a unique_ptr, so a move hands the pointer over and leaves the source
 * empty. A holder that may be empty must be tested before it is called.
 */
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace platform {

template <typename Signature>
class MoveOnlyFunction;

// A callable holder that, unlike std::function, accepts move-only callables (closures that own a
// completion or a unique_ptr). g++ 12 has no std::move_only_function.
template <typename R, typename... Args>
class MoveOnlyFunction<R(Args...)> {
 public:
  MoveOnlyFunction() = default;
  MoveOnlyFunction(std::nullptr_t) {}
  // Excluding the holder's own type keeps a move from being wrapped as a callable inside another
  // Model.
  template <typename F,
            typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, MoveOnlyFunction> &&
                                        std::is_invocable_r_v<R, F&, Args...>>>
  MoveOnlyFunction(F&& f) : m_impl(std::make_unique<Model<std::decay_t<F>>>(std::forward<F>(f))) {}

  MoveOnlyFunction(MoveOnlyFunction&&) noexcept = default;
  MoveOnlyFunction& operator=(MoveOnlyFunction&&) noexcept = default;
  MoveOnlyFunction& operator=(std::nullptr_t) {
    m_impl.reset();
    return *this;
  }

  explicit operator bool() const { return m_impl != nullptr; }
  // Const although the callable may change its own state, since unique_ptr does not pass constness
  // on.
  R operator()(Args... args) const { return m_impl->call(std::forward<Args>(args)...); }

 private:
  struct Concept {
    virtual ~Concept() = default;
    virtual R call(Args... args) = 0;
  };
  template <typename F>
  struct Model final : Concept {
    explicit Model(F&& f) : fn(std::move(f)) {}
    explicit Model(const F& f) : fn(f) {}
    R call(Args... args) override { return fn(std::forward<Args>(args)...); }
    F fn;
  };
  std::unique_ptr<Concept> m_impl;
};

}  // namespace platform
