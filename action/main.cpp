/*
 * Passes the action's declaration to the extension runner and returns its status.
 */
#include "action/ActionViewController.h"
#include "platform/extension/NSExtensionMain.h"

int main(int argc, char** argv) {
  return platform::NSExtensionMain(argc, argv, lumetra::ActionViewController::declaration());
}
