#include "platform/ui/render/TerminalRenderer.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSString+Format.h"
#include "platform/imageio/CGImage.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIProgressView.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIWindow.h"
#include "platform/ui/render/TerminalPicture.h"
#include "platform/ui/render/TerminalReply.h"
#include "platform/ui/render/TerminalText.h"

namespace platform {

namespace {
// The pixels of a picture that decide which symbol a cell shows, across and down.
constexpr double kPicturePixelsPerCell = 8;

bool localeIsUTF8() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) {
      const std::string text = value;
      return text.find("UTF-8") != std::string::npos || text.find("utf8") != std::string::npos ||
             text.find("UTF8") != std::string::npos || text.find("utf-8") != std::string::npos;
    }
  }
  return false;
}

// The first visible view of type T, depth first in stacking order.
template <typename T>
std::shared_ptr<T> findVisible(const UIView& view) {
  for (const auto& subview : view.subviews()) {
    if (subview->isHidden())
      continue;
    if (auto match = std::dynamic_pointer_cast<T>(subview))
      return match;
    if (auto match = findVisible<T>(*subview))
      return match;
  }
  return nullptr;
}

}  // namespace

TerminalRenderer::Streams TerminalRenderer::detectStreams() {
  Streams streams;
  const char* term = std::getenv("TERM");
  const bool dumb = term && std::strcmp(term, "dumb") == 0;
  streams.interactiveOutput = isatty(STDERR_FILENO) && !dumb;
  streams.interactiveInput = isatty(STDIN_FILENO) && isatty(STDERR_FILENO);
  streams.unicode = localeIsUTF8();
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    streams.columns = size.ws_col;
    streams.rows = size.ws_row > 0 ? size.ws_row : streams.rows;
  }
  streams.pictures = streams.interactiveOutput && streams.unicode && streams.rows >= 12;
  return streams;
}

double TerminalRenderer::screenScale() const {
  if (!m_streams.pictures)
    return UIPresentationHost::screenScale();
  const CGRect screen = UIScreen::mainScreen()->bounds();
  return std::min(kPicturePixelsPerCell * m_streams.columns / screen.size.width,
                  kPicturePixelsPerCell * m_streams.rows / screen.size.height);
}

std::string TerminalRenderer::statusLine(float progress, const std::string& status) const {
  const int barWidth = std::max(10, std::min(30, m_streams.columns / 3));
  const float clamped = std::isfinite(progress) ? std::min(std::max(progress, 0.0f), 1.0f) : 0.0f;
  const int filled = static_cast<int>(std::lround(clamped * static_cast<float>(barWidth)));
  std::string line = "[";
  for (int i = 0; i < barWidth; ++i)
    line += i < filled ? (m_streams.unicode ? "█" : "#") : (m_streams.unicode ? "·" : ".");
  line += "] " + status;
  // Keep to one row, short of the last column, so that "\r" takes the cursor back to its start.
  return TerminalText::fitToColumns(line, static_cast<size_t>(std::max(m_streams.columns - 1, 0)));
}

void TerminalRenderer::render(const UIWindow& window) {
  const auto label = findVisible<UILabel>(window);
  const std::string status = label ? label->text() : "";
  if (!m_streams.interactiveOutput) {
    if (!status.empty() && status != m_lastStatus) {
      std::lock_guard lock(m_outputLock);
      emitLocked(status + "\n");
    }
    m_lastStatus = status;
    return;
  }
  m_lastStatus = status;
  // The prompt stays where it is until answered; the answer draws the latest state below it.
  if (m_asking)
    return;
  drawInPlace(window);
}

void TerminalRenderer::drawInPlace(const UIWindow& window) {
  const auto bar = findVisible<UIProgressView>(window);
  const std::string line = statusLine(bar ? bar->progress() : 0.0f, m_lastStatus);

  std::optional<std::vector<std::string>> picture;  // rows of a preview that changed
  if (m_streams.pictures) {
    std::shared_ptr<const CGImage> bitmap;
    if (const auto preview = findVisible<UIImageView>(window); preview && preview->image())
      bitmap = preview->image()->CGImage();
    if (bitmap.get() != m_lastPicture) {
      m_lastPicture = bitmap.get();
      const int rows = std::min(16, m_streams.rows - 6);
      const int columns = std::min(2 * rows * 2, m_streams.columns - 2);
      picture =
          bitmap ? TerminalPicture::render(*bitmap, columns, rows) : std::vector<std::string>{};
    }
  }

  std::lock_guard lock(m_outputLock);
  if (!picture && line == m_lastLine && m_lineOpen)
    return;
  m_lastLine = line;
  std::string out;
  if (picture) {
    // Redraw the whole block: back to its first row, the picture, then the status line. The block
    // keeps the height of its tallest picture so that nothing below it is left behind.
    out += blockStartLocked();
    m_pictureLines = std::move(*picture);
    m_blockRows = std::max(m_blockRows, static_cast<int>(m_pictureLines.size()));
    out += blockLocked(true);
  } else {
    out += "\r" + blockLocked(false);
  }
  emitLocked(out);
  m_lineOpen = true;
}

std::string TerminalRenderer::blockStartLocked() const {
  if (!m_lineOpen)
    return "";
  std::string out = "\r";
  if (m_blockRows > 0)
    out += "\033[" + std::to_string(m_blockRows) + "A";
  return out;
}

std::string TerminalRenderer::blockLocked(bool withPicture) const {
  std::string out;
  if (withPicture) {
    for (int row = 0; row < m_blockRows; ++row) {
      out += "\033[K";
      if (row < static_cast<int>(m_pictureLines.size()))
        out += m_pictureLines[static_cast<size_t>(row)];
      out += "\n";
    }
  }
  return out + "\033[K" + m_lastLine;
}

void TerminalRenderer::emitLocked(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), m_streams.output);
  std::fflush(m_streams.output);
}

void TerminalRenderer::writeLogLine(std::string_view line) {
  std::lock_guard lock(m_outputLock);
  std::string out;
  if (m_lineOpen) {
    // The log line takes the block's place, and the block moves down below it.
    out = blockStartLocked() + "\033[J";
    out.append(line);
    out += "\n" + blockLocked(true);
  } else if (!m_prompt.empty()) {
    out = m_streams.interactiveOutput ? "\r\033[K" : "\n";
    out.append(line);
    out += "\n" + m_prompt;
  } else {
    out.append(line);
    out += "\n";
  }
  emitLocked(out);
}

void TerminalRenderer::presentAlert(const std::shared_ptr<UIAlertController>& alert) {
  m_alerts.push_back(alert);
  if (!m_alertShowing)
    showNextAlert();
}

void TerminalRenderer::showNextAlert() {
  if (m_alerts.empty()) {
    m_alertShowing = false;
    return;
  }
  m_alertShowing = true;
  auto alert = m_alerts.front();
  m_alerts.pop_front();
  // What follows the alert starts a block of its own below it.
  m_lastPicture = nullptr;

  std::string text = alert->title() + ": " + alert->message() + "\n";
  const auto fallback = alert->defaultAction();
  std::string prompt;
  if (!m_streams.interactiveInput) {
    if (fallback)
      text += "(" + fallback->title() + ")\n";
  } else if (alert->actions().size() <= 1) {
    const std::string format =
        NSBundle::mainBundle()->localizedStringForKey("Press Enter for %@.", "", "Terminal");
    prompt = stringWithFormat(format, fallback ? fallback->title() : std::string()) + " ";
  } else {
    for (size_t i = 0; i < alert->actions().size(); ++i)
      text += "  [" + std::to_string(i + 1) + "] " + alert->actions()[i]->title() + "\n";
    prompt = "> ";
  }
  {
    std::lock_guard lock(m_outputLock);
    std::string out = m_lineOpen ? "\n" : "";
    m_lineOpen = false;
    m_blockRows = 0;
    m_pictureLines.clear();
    m_prompt = prompt;
    emitLocked(out + text + prompt);
  }
  if (!m_streams.interactiveInput) {
    DispatchQueue::main()->async([self = shared_from_this(), alert] { self->answer(alert, ""); });
    return;
  }
  m_asking = true;
  readReply(alert);
}

void TerminalRenderer::readReply(const std::shared_ptr<UIAlertController>& alert) {
  // The keyboard is read off the main queue so that imports go on while the alert waits.
  DispatchQueue::global()->async([self = shared_from_this(), alert, fd = m_streams.inputFD] {
    std::optional<std::string> reply = TerminalReply::readLine(fd);
    DispatchQueue::main()->async(
        [self, alert, reply = std::move(reply)] { self->answer(alert, reply); });
  });
}

void TerminalRenderer::answer(const std::shared_ptr<UIAlertController>& alert,
                              const std::optional<std::string>& reply) {
  std::shared_ptr<UIAlertAction> chosen;
  if (!m_streams.interactiveInput) {
    chosen = alert->defaultAction();
  } else if (!reply) {
    chosen = alert->actionWhenLeftUnanswered();
  } else if (!(chosen = TerminalReply::actionForReply(*alert, *reply))) {
    std::lock_guard lock(m_outputLock);
    emitLocked(m_prompt);  // the typed line moved the cursor to a row of its own
    readReply(alert);
    return;
  }
  {
    std::lock_guard lock(m_outputLock);
    if (!reply && m_streams.interactiveInput)
      emitLocked("\n");  // end of input leaves the cursor after the prompt
    m_prompt.clear();
    m_lastLine.clear();  // redraw the status line under the answered alert
  }
  m_asking = false;
  if (chosen)
    alert->tapAction(chosen);
  else
    alert->dismissViewControllerAnimated(true, nullptr);
  UIApplication::sharedApplication()->setNeedsDisplay();
  showNextAlert();
}

void TerminalRenderer::finish() {
  std::lock_guard lock(m_outputLock);
  if (m_lineOpen || !m_prompt.empty()) {
    emitLocked("\n");
    m_lineOpen = false;
    m_prompt.clear();
  }
}

}  // namespace platform
