#pragma once

#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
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
  // A terminal is a screen of cells, each showing 8 x 8 pixels of a picture: the main screen's
  // points get what its columns and rows can show, and no more.
  double screenScale() const override;

  // Writes one line of the console log on a row of its own, above the status line and its
  // picture, which are drawn again below it; a question waiting for its answer is asked again
  // below it. From any thread: the line is written before this returns, whole.
  void writeLogLine(std::string_view line);

 private:
  std::string statusLine(float progress, const std::string& status) const;
  void drawInPlace(const UIWindow& window);
  void showNextAlert();
  // Reads one line of the keyboard off the main queue, then answers `alert` with it on the main
  // queue; nothing when the input ended first.
  void readReply(const std::shared_ptr<UIAlertController>& alert);
  void answer(const std::shared_ptr<UIAlertController>& alert,
              const std::optional<std::string>& reply);

  // With the output lock held: the way back to the first row of the drawn block, and the block
  // (the preview's rows when asked for, then the status line).
  std::string blockStartLocked() const;
  std::string blockLocked(bool withPicture) const;
  void emitLocked(const std::string& text);

  const Streams m_streams;

  // Main queue only.
  std::string m_lastStatus;
  const void* m_lastPicture = nullptr;  // the preview bitmap drawn last
  std::deque<std::shared_ptr<UIAlertController>> m_alerts;
  bool m_alertShowing = false;
  bool m_asking = false;  // an alert waits for the keyboard: the screen below it is the user's

  // Everything that is written, and what it leaves on screen, is guarded by m_outputLock: log
  // lines come from any thread while the main queue draws.
  std::mutex m_outputLock;
  std::string m_lastLine;                   // the status line drawn last
  bool m_lineOpen = false;                  // a status line is drawn and the cursor stands on it
  std::vector<std::string> m_pictureLines;  // rows of the preview drawn last
  int m_blockRows = 0;                      // rows drawn above the status line in the current block
  std::string m_prompt;                     // the prompt of the alert waiting for its answer
};

}  // namespace platform
