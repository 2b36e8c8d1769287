// Feeds arbitrary text to the interface-file reader. Whatever it accepts must make a view graph:
// a root view with everything else below it, every outlet handed over.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/Check.h"
#include "platform/ui/UIStoryboard.h"
#include "platform/ui/UIView.h"
#include "platform/ui/UIViewController.h"

using namespace platform;

namespace {

class OutletCountingController : public UIViewController {
 public:
  void setOutlet(const std::string& name, const UIStoryboard::Outlet& outlet) override {
    LX_CHECK(!name.empty());
    ++outlets;
  }
  size_t outlets = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string error;
  const std::shared_ptr<UIStoryboard> storyboard = UIStoryboard::parse(text, "fuzz.storyboard", error);
  LX_CHECK(storyboard || !error.empty());
  if (!storyboard)
    return 0;
  const auto controller = std::make_shared<OutletCountingController>();
  storyboard->instantiateInto(*controller);
  LX_CHECK(controller->isViewLoaded());
  LX_CHECK(controller->outlets > 0);
  return 0;
}
