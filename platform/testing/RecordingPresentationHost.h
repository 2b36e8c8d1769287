#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/UIPresentationHost.h"

namespace platform::testing {

// A presentation host for tests: counts renders, keeps every alert presented, for the test to
// answer with UIAlertController::tapAction, and every line told to the user.
class RecordingPresentationHost final : public UIPresentationHost {
 public:
  void render(const UIWindow& window) override { ++m_renders; }
  void presentAlert(const std::shared_ptr<UIAlertController>& alert) override {
    m_alerts.push_back(alert);
  }
  void tellUser(const std::string& line, UserReport::Kind kind) override {
    m_told.emplace_back(kind, line);
  }

  int renders() const { return m_renders; }
  const std::vector<std::shared_ptr<UIAlertController>>& alerts() const { return m_alerts; }
  const std::vector<std::pair<UserReport::Kind, std::string>>& told() const { return m_told; }

 private:
  int m_renders = 0;
  std::vector<std::shared_ptr<UIAlertController>> m_alerts;
  std::vector<std::pair<UserReport::Kind, std::string>> m_told;
};

}  // namespace platform::testing
