/*
 * Builds alerts, picks the action that stands in for a missing answer, and turns the first tap
 * into a dismissal followed by that action's handler.
 */
#include "platform/ui/UIAlertController.h"

#include "platform/dispatch/DispatchQueue.h"

namespace platform {

std::shared_ptr<UIAlertController> UIAlertController::alertControllerWithTitle(
    std::string title, std::string message, UIAlertControllerStyle style) {
  return std::make_shared<UIAlertController>(std::move(title), std::move(message), style);
}

std::shared_ptr<UIAlertAction> UIAlertController::defaultAction() const {
  for (const auto& action : m_actions) {
    if (action->style() == UIAlertActionStyle::Cancel)
      return action;
  }
  return m_actions.empty() ? nullptr : m_actions.front();
}

std::shared_ptr<UIAlertAction> UIAlertController::actionWhenLeftUnanswered() const {
  return m_actions.size() <= 1 ? defaultAction() : nullptr;
}

void UIAlertController::tapAction(const std::shared_ptr<UIAlertAction>& action) {
  if (m_answered)
    return;
  // Set before dismissing, so a tap arriving during the dismissal cannot run a second handler.
  m_answered = true;
  // Captured below so the alert outlives its dismissal; a null action still dismisses it but runs
  // nothing.
  auto self = std::static_pointer_cast<UIAlertController>(shared_from_this());
  dismissViewControllerAnimated(true, [self, action] {
    if (action && action->handler())
      action->handler()(action);
  });
}

}  // namespace platform
