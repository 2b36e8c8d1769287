#pragma once

#include <memory>

#include "platform/foundation/NSObject.h"

namespace platform {

// An object in the responder chain: view → its controller or superview → … → window → application.
class UIResponder : public NSObject, public std::enable_shared_from_this<UIResponder> {
 public:
  virtual std::shared_ptr<UIResponder> nextResponder() const { return nullptr; }
};

}  // namespace platform
