#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class UIViewController;

// How a program declares itself as an extension: who it is, how it explains itself, and how its
// principal controller is made.
struct ExtensionDeclaration {
  std::string bundleIdentifier;  // "com.lumetra.LumetraAction"
  std::string programName;       // what --help and --version call it
  std::string summary;           // one line for --help
  std::string exitStatusHelp;    // the exit statuses, for --help
  std::function<std::shared_ptr<UIViewController>()> makePrincipalController;
  std::vector<std::string> applicationGroupIdentifiers;  // containers it shares with other programs
  // Why it adds to the photo library, in the user's language: the question for access shows it.
  // Asked once the program's bundle is in place, so it may read the program's string tables.
  std::function<std::string()> photoLibraryAddUsageDescription;
  // The name and icon of the program's desktop entry ("Send to Lumetra", untranslated): its
  // window and dialogs show them.
  std::string displayName;
  std::string iconName;
};

// The entry point of an extension program; `main` calls nothing else. It turns the command line
// into the request's input items, makes the principal controller and shows it, runs the main queue
// until the request is complete and the work already on its way has run, and answers the exit
// status (2 for a usage error; a command line naming no item at all is one, said before any
// controller is made).
int NSExtensionMain(int argc, char** argv, const ExtensionDeclaration& declaration);

}  // namespace platform
