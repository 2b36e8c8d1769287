#pragma once

#include <functional>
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
  [[nodiscard]] static std::optional<platform::NSURL> URLForCommand(
      std::string_view command, const std::optional<std::string>& parameter);

  // The application object found by walking the responder chain from `start`, or none.
  static std::shared_ptr<platform::UIApplication> applicationForResponder(
      std::shared_ptr<platform::UIResponder> start);

  // The end of a run, 3.0 s after now (1.0 s, then 2.0 s more, on the main queue): finds the
  // application object from `responder` and asks it to open the URL `makeURL` gives; when the
  // editor is not opened, `openAppStore` gets the application object. `done` runs right after the
  // asking, without waiting for the answer, and also when nothing could be asked. The closures
  // hold what they capture until they have run. Main queue.
  static void openAfterRun(std::shared_ptr<platform::UIResponder> responder,
                           std::function<std::optional<platform::NSURL>()> makeURL,
                           std::function<void(const std::shared_ptr<platform::UIApplication>&)> openAppStore,
                           std::function<void()> done);
  // Asks `application` to open the product's store page, without waiting for the answer.
  static void openStorePage(const std::shared_ptr<platform::UIApplication>& application);
};

}  // namespace lumetra
