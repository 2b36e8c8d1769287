/*
 * Hands the demo's declaration to NSExtensionMain and returns its status.
 */
#include "platform/extension/NSExtensionMain.h"
#include "tools/lumetra-demo/DemoViewController.h"

int main(int argc, char** argv) {
  return platform::NSExtensionMain(argc, argv, lumetra::DemoViewController::declaration());
}
