#pragma once

#include <map>
#include <memory>
#include <string>
#include <variant>

#include "platform/ui/UIStoryboard.h"
#include "platform/ui/UIView.h"
#include "platform/ui/UIViewController.h"

namespace platform::testing {

// A controller that keeps every view an interface file hands it, by outlet name.
class OutletRecorder : public UIViewController {
 public:
  void setOutlet(const std::string& name, const UIStoryboard::Outlet& outlet) override {
    if (const auto* view = std::get_if<std::shared_ptr<UIView>>(&outlet))
      views[name] = *view;
  }
  std::map<std::string, std::shared_ptr<UIView>> views;
};

}  // namespace platform::testing
