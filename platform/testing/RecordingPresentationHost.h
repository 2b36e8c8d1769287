#pragma once

#include <memory>
#include <vector>

#include "platform/ui/UIPresentationHost.h"

namespace platform::testing {

// A presentation host for tests: counts renders and keeps every alert presented, for the test to
// answer with UIAlertController::tapAction.
class RecordingPresentationHost final : public UIPresentationHost {
 public:
  void render(const UIWindow& window) override { ++m_renders; }
  void presentAlert(const std::shared_ptr<UIAlertController>& alert) override { m_alerts.push_back(alert); }

  int renders() const { return m_renders; }
  const std::vector<std::shared_ptr<UIAlertController>>& alerts() const { return m_alerts; }

 private:
  int m_renders = 0;
  std::vector<std::shared_ptr<UIAlertController>> m_alerts;
};

}  // namespace platform::testing
