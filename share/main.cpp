/*
 * Runs the share extension and returns its status to the shell.
 */
#include "platform/extension/NSExtensionMain.h"
#include "share/ShareViewController.h"

int main(int argc, char** argv) {
  return platform::NSExtensionMain(argc, argv, lumetra::ShareViewController::declaration());
}
