#pragma once

#include <memory>

namespace platform {

// An object in the responder chain: view → its controller or superview → … → window → application.
class UIResponder : public std::enable_shared_from_this<UIResponder> {
 public:
  virtual ~UIResponder() = default;
  virtual std::shared_ptr<UIResponder> nextResponder() const { return nullptr; }
};

}  // namespace platform
