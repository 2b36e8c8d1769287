#pragma once

#include <memory>
#include <type_traits>
#include <utility>

#include "platform/base/OnceCompletion.h"
#include "platform/dispatch/DispatchQueue.h"

namespace platform {

// Binds `completion` to `queue`: the completion returned may be called from any thread, and
// `completion` then runs on `queue`, in an item posted by that call (never inline, even on
// `queue` itself), with copies of the arguments it was given. Exactly once, like any completion.
template <typename... Args>
OnceCompletion<void(Args...)> bindToQueue(std::shared_ptr<DispatchQueue> queue,
                                          OnceCompletion<void(Args...)> completion) {
  return [queue = std::move(queue), completion = std::move(completion)](Args... args) mutable {
    queue->async([completion = std::move(completion),
                  ... values = std::decay_t<Args>(std::forward<Args>(args))]() mutable {
      std::move(completion)(std::move(values)...);
    });
  };
}

}  // namespace platform
