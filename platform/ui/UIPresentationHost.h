#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/CGGeometry.h"
#include "platform/ui/UserReport.h"

namespace platform {

class UIAlertController;
class UIWindow;

// What shows the view model to a person: a terminal, a window, or a test's recorder. The view
// model knows only this interface. All calls come on the main queue.
class UIPresentationHost {
 public:
  virtual ~UIPresentationHost() = default;
  // The window's content changed; called at most once per main-queue turn.
  virtual void render(const UIWindow& window) = 0;
  // Show `alert` and, once the user has picked a button, call `alert->tapAction` on the main queue.
  virtual void presentAlert(const std::shared_ptr<UIAlertController>& alert) = 0;
  // A line the person must read about the request (see UserReport); the log's stream has it
  // already, so a host that shows that stream has nothing more to do.
  virtual void tellUser(const std::string& /*line*/, UserReport::Kind /*kind*/) {}
  // The run is over: let the person answer the alerts still shown or waiting (an error's OK),
  // where one can; returns once they are answered. Main thread, outside the run loop.
  virtual void waitForAnswers() {}
  // The program is about to end: leave the screen tidy.
  virtual void finish() {}
  // Whether a person can answer alerts here even when the program has no terminal (a window
  // can); a terminal is answered only where the standard streams are one.
  virtual bool answersWithoutTerminal() const { return false; }
  // How many pixels of a picture a point shows here: the main screen's scale while this host
  // shows the program. A host that shows no pictures asks for so few that an embedded thumbnail
  // always serves (a preview a few hundred points tall comes to a few dozen pixels; cameras
  // embed 160 x 120 at the least), so no picture is decoded for a preview nobody sees.
  virtual double screenScale() const { return kNoPicturesScale; }

  // The room the program's panel may take on the screen it shows on, in points: the main
  // screen's size while this host shows the program. None where the host draws no window.
  virtual std::optional<CGSize> screenSize() const { return std::nullopt; }

  static constexpr double kNoPicturesScale = 1.0 / 8;
};

}  // namespace platform
