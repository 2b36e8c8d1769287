#include "platform/ui/render/TerminalRenderer.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/imageio/CGImage.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIProgressView.h"
#include "platform/ui/render/TerminalPicture.h"
#include "platform/ui/UIWindow.h"

namespace platform {

namespace {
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

// Number of terminal columns `text` takes; wide East Asian characters take two.
size_t displayWidth(const std::string& text) {
  size_t width = 0;
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const int length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    width += length >= 3 ? 2 : 1;
    i += static_cast<size_t>(length);
  }
  return width;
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

std::string TerminalRenderer::statusLine(float progress, const std::string& status) const {
  const int barWidth = std::max(10, std::min(30, m_streams.columns / 3));
  const float clamped = std::isfinite(progress) ? std::min(std::max(progress, 0.0f), 1.0f) : 0.0f;
  const int filled = static_cast<int>(std::lround(clamped * static_cast<float>(barWidth)));
  std::string line = "[";
  for (int i = 0; i < barWidth; ++i)
    line += i < filled ? (m_streams.unicode ? "█" : "#") : (m_streams.unicode ? "·" : ".");
  line += "] " + status;
  // Keep to one row so that the next redraw covers it.
  while (displayWidth(line) >= static_cast<size_t>(m_streams.columns) && !line.empty()) {
    do {
      line.pop_back();
    } while (!line.empty() && (static_cast<unsigned char>(line.back()) & 0xC0) == 0x80);
  }
  return line;
}

void TerminalRenderer::render(const UIWindow& window) {
  const auto label = findVisible<UILabel>(window);
  const std::string status = label ? label->text() : "";
  if (!m_streams.interactiveOutput) {
    if (!status.empty() && status != m_lastStatus) {
      std::fprintf(m_streams.output, "%s\n", status.c_str());
      std::fflush(m_streams.output);
    }
    m_lastStatus = status;
    return;
  }
  m_lastStatus = status;
  drawInPlace(window);
}

void TerminalRenderer::drawInPlace(const UIWindow& window) {
  const auto bar = findVisible<UIProgressView>(window);
  const std::string line = statusLine(bar ? bar->progress() : 0.0f, m_lastStatus);

  bool pictureChanged = false;
  if (m_streams.pictures) {
    std::shared_ptr<const CGImage> bitmap;
    if (const auto preview = findVisible<UIImageView>(window); preview && preview->image())
      bitmap = preview->image()->CGImage();
    if (bitmap.get() != m_lastPicture) {
      m_lastPicture = bitmap.get();
      const int rows = std::min(16, m_streams.rows - 6);
      const int columns = std::min(2 * rows * 2, m_streams.columns - 2);
      m_pictureLines = bitmap ? TerminalPicture::render(*bitmap, columns, rows) : std::vector<std::string>{};
      pictureChanged = true;
    }
  }
  if (!pictureChanged && line == m_lastLine && m_lineOpen)
    return;
  m_lastLine = line;

  std::string out;
  if (pictureChanged) {
    // Redraw the whole block: back to its first row, the picture, then the status line. The block
    // keeps the height of its tallest picture so that nothing below it is left behind.
    if (m_lineOpen) {
      out += "\r";
      if (m_blockRows > 0)
        out += "\033[" + std::to_string(m_blockRows) + "A";
    }
    m_blockRows = std::max(m_blockRows, static_cast<int>(m_pictureLines.size()));
    for (int row = 0; row < m_blockRows; ++row) {
      out += "\033[K";
      if (row < static_cast<int>(m_pictureLines.size()))
        out += m_pictureLines[static_cast<size_t>(row)];
      out += "\n";
    }
  } else {
    out += "\r";
  }
  out += "\033[K" + line;
  std::fputs(out.c_str(), m_streams.output);
  std::fflush(m_streams.output);
  m_lineOpen = true;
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
  if (m_lineOpen) {
    std::fputc('\n', m_streams.output);
    m_lineOpen = false;
  }
  // What follows the alert starts a block of its own below it.
  m_blockRows = 0;
  m_lastPicture = nullptr;
  std::fprintf(m_streams.output, "%s: %s\n", alert->title().c_str(), alert->message().c_str());
  const auto fallback = alert->defaultAction();
  if (!m_streams.interactiveInput || alert->actions().size() <= 1) {
    if (!m_streams.interactiveInput && fallback)
      std::fprintf(m_streams.output, "(%s)\n", fallback->title().c_str());
  }
  if (!m_streams.interactiveInput) {
    std::fflush(m_streams.output);
    DispatchQueue::main()->async([self = shared_from_this(), alert] { self->answer(alert, ""); });
    return;
  }
  if (alert->actions().size() <= 1) {
    std::fprintf(m_streams.output, "Press Enter for %s. ", fallback ? fallback->title().c_str() : "");
  } else {
    for (size_t i = 0; i < alert->actions().size(); ++i)
      std::fprintf(m_streams.output, "  [%zu] %s\n", i + 1, alert->actions()[i]->title().c_str());
    std::fprintf(m_streams.output, "> ");
  }
  std::fflush(m_streams.output);
  // The keyboard is read off the main queue so that imports go on while the alert waits.
  DispatchQueue::global()->async([self = shared_from_this(), alert, fd = m_streams.inputFD] {
    std::string reply;
    char c;
    while (read(fd, &c, 1) == 1 && c != '\n')
      reply += c;
    DispatchQueue::main()->async([self, alert, reply] { self->answer(alert, reply); });
  });
}

void TerminalRenderer::answer(const std::shared_ptr<UIAlertController>& alert, const std::string& reply) {
  std::shared_ptr<UIAlertAction> chosen = alert->defaultAction();
  char* end = nullptr;
  const long index = std::strtol(reply.c_str(), &end, 10);
  if (end != reply.c_str() && index >= 1 && static_cast<size_t>(index) <= alert->actions().size())
    chosen = alert->actions()[static_cast<size_t>(index - 1)];
  alert->tapAction(chosen);
  m_lastLine.clear();  // redraw the status line under the answered alert
  UIApplication::sharedApplication()->setNeedsDisplay();
  showNextAlert();
}

void TerminalRenderer::finish() {
  if (m_lineOpen) {
    std::fputc('\n', m_streams.output);
    std::fflush(m_streams.output);
    m_lineOpen = false;
  }
}

}  // namespace platform
