#pragma once

#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/UIPresentationHost.h"

namespace platform {

// Shows the view model on standard error. On a terminal: a status line with a progress bar,
// redrawn in place, and alerts answered at the keyboard. Otherwise (a pipe, a file, a file
// manager): one plain line per change of the status text, and alerts logged and answered with
// their default button.
class TerminalRenderer final : public UIPresentationHost,
                               public std::enable_shared_from_this<TerminalRenderer> {
 public:
  struct Streams {
    int inputFD = 0;
    std::FILE* output = stderr;
    bool interactiveOutput = false;  // draw in place
    bool interactiveInput = false;   // ask at the keyboard
    bool unicode = false;
    int columns = 80;
    int rows = 24;
    bool pictures = false;  // draw the preview picture above the status line
  };
  // Looks at standard input and error and the environment (TERM, the locale) to decide.
  static Streams detectStreams();

  explicit TerminalRenderer(Streams streams) : m_streams(streams) {}

  void render(const UIWindow& window) override;
  void presentAlert(const std::shared_ptr<UIAlertController>& alert) override;
  void finish() override;

 private:
  std::string statusLine(float progress, const std::string& status) const;
  void drawInPlace(const UIWindow& window);
  void showNextAlert();
  void answer(const std::shared_ptr<UIAlertController>& alert, const std::string& reply);

  Streams m_streams;
  std::string m_lastStatus;
  std::string m_lastLine;
  bool m_lineOpen = false;  // a status line is drawn and the cursor stands on it
  const void* m_lastPicture = nullptr;      // the preview bitmap drawn last
  std::vector<std::string> m_pictureLines;  // its rows of text
  int m_blockRows = 0;  // rows drawn above the status line in the current block
  std::deque<std::shared_ptr<UIAlertController>> m_alerts;
  bool m_alertShowing = false;
};

}  // namespace platform
