#pragma once

namespace platform {

// What a principal controller tells the command line once its request has ended. The phone had
// no exit status; here a script calling the program needs one.
class ExtensionExitStatus {
 public:
  virtual ~ExtensionExitStatus() = default;
  virtual int extensionExitStatus() const = 0;
};

}  // namespace platform
