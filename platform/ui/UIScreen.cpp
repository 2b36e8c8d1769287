#include "platform/ui/UIScreen.h"

namespace platform {

std::shared_ptr<UIScreen> UIScreen::mainScreen() {
  static const auto screen = std::make_shared<UIScreen>();
  return screen;
}

}  // namespace platform
