#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/NSURL.h"

namespace platform {
class UIApplication;
class UIResponder;
}  // namespace platform

namespace lumetra {

// How the programs speak to the editor: command URLs of its scheme, and the application object
// that opens them.
class MainApplicationCommand {
 public:
  // `command` with its "%@" (if any) replaced by `parameter` ("(null)" when absent), percent-
  // encoded: the command keeps the query-allowed characters, while the parameter is encoded so
  // that no "&", "=", "+" or "#" of a path can end it or add a parameter. The editor
  // percent-decodes the value and reads the path as it was.
  static std::optional<platform::NSURL> URLForCommand(std::string_view command,
                                                      const std::optional<std::string>& parameter);

  // The application object found by walking the responder chain from `start`, or none.
  static std::shared_ptr<platform::UIApplication> applicationForResponder(
      std::shared_ptr<platform::UIResponder> start);
};

}  // namespace lumetra
