#pragma once

#include "pipeline/ShareActionViewController.h"
#include "platform/extension/NSExtensionMain.h"

namespace lumetra {

// The pipeline with an import step that only records: each staged file is read and reported on
// standard output ("imported NAME BYTES"), from a pool thread, and the request ends when all are.
class DemoViewController : public ShareActionViewController {
 public:
  static platform::ExtensionDeclaration declaration();

  void loadView() override;
  void viewDidLoad() override;
  void importURL(const platform::NSURL& url, ImportCompletion completion) override;
  void importComplete() override;
};

}  // namespace lumetra
