#include "tools/lumetra-demo/DemoViewController.h"

#include <cstdio>

#include "platform/foundation/NSData.h"
#include "platform/foundation/NSErrorCodes.h"

namespace lumetra {

using namespace platform;

ExtensionDeclaration DemoViewController::declaration() {
  return ExtensionDeclaration{"com.lumetra.demo",
                              "lumetra-demo",
                              "Runs the share pipeline with an import step that only records.",
                              "  0  every attachment was handled\n  1  an attachment failed\n  2  "
                              "usage error, or nothing to handle\n",
                              [] { return std::make_shared<DemoViewController>(); },
                              {},
                              {},
                              {},
                              {}};
}

void DemoViewController::loadView() {
  loadViewFromStoryboard("Demo");
}

void DemoViewController::viewDidLoad() {
  ShareActionViewController::viewDidLoad();
  receiveImages();
}

void DemoViewController::importURL(const NSURL& url, ImportCompletion completion) {
  // Held by a shared pointer so that the block can be copied without copying the completion. Each
  // path through the block calls it once.
  auto shared = std::make_shared<ImportCompletion>(std::move(completion));
  DispatchQueue::global()->async([url, shared] {
    const auto bytes = NSData::dataWithContentsOfURL(url);
    if (!bytes) {
      std::move(*shared)(false, NSError::make(NSCocoaErrorDomain, NSFileReadNoSuchFileError, url.path() + ": cannot be read"),
                         std::nullopt);
      return;
    }
    std::printf("imported %s %zu\n", url.lastPathComponent().c_str(), bytes->size());
    // Flushed before completing, so the line is out before the pipeline hears of the import.
    std::fflush(stdout);
    std::move(*shared)(true, nullptr, url.lastPathComponent());
  });
}

void DemoViewController::importComplete() {
  done();
}

}  // namespace lumetra
