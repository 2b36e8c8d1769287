#pragma once

#include "pipeline/ShareActionViewController.h"
#include "platform/extension/NSExtensionMain.h"

namespace lumetra {

// The pipeline with nothing behind it: shows its panel, then ends the request.
class DemoViewController : public ShareActionViewController {
 public:
  static platform::ExtensionDeclaration declaration();

  void loadView() override;
  void viewDidLoad() override;
};

}  // namespace lumetra
