#include "tools/lumetra-demo/DemoViewController.h"

namespace lumetra {

using namespace platform;

ExtensionDeclaration DemoViewController::declaration() {
  return ExtensionDeclaration{
      "com.lumetra.demo", "lumetra-demo", "Runs the share pipeline with an import step that only records.",
      "  0  every attachment was handled\n  1  an attachment failed\n  2  usage error, or nothing to handle\n",
      [] { return std::make_shared<DemoViewController>(); },
      {}};
}

void DemoViewController::loadView() {
  loadViewFromStoryboard("Demo");
}

void DemoViewController::viewDidLoad() {
  ShareActionViewController::viewDidLoad();
  // Long enough for a person to see the panel.
  DispatchQueue::main()->asyncAfter(std::chrono::seconds(1), [self = sharedSelf()] { self->done(); });
}

}  // namespace lumetra
