/*
 * Creates the shared screen on first use; later callers get the same object, so they see a changed
 * scale.
 */
#include "platform/ui/UIScreen.h"

#include "platform/base/NoDestructor.h"

namespace platform {

std::shared_ptr<UIScreen> UIScreen::mainScreen() {
  static NoDestructor<std::shared_ptr<UIScreen>> screen(std::make_shared<UIScreen>());
  return *screen;
}

}  // namespace platform
