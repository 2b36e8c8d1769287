#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/extension/NSExtensionContext.h"

namespace platform {

// The command line of an extension program: options, and the items the user shares, in order.
class CommandLineArguments {
 public:
  // Where the run is shown.
  enum class Display {
    Automatic,  // a window when there is a display and no terminal, else the terminal
    Window,
    Terminal,
  };
  struct Item {
    enum class Kind { Path, Link, StandardInput };
    Kind kind;
    std::string text;
    bool operator==(const Item&) const = default;
  };

  static CommandLineArguments parse(int argc, char** argv);
  // The one line that says how the program is called.
  static std::string usageLine(const std::string& programName);
  static std::string usage(const std::string& programName, const std::string& summary,
                           const std::string& exitStatusHelp);

  // Empty when the command line is well formed; otherwise what is wrong with it.
  const std::string& error() const { return m_error; }
  bool wantsHelp() const { return m_help; }
  bool wantsVersion() const { return m_version; }
  Display display() const { return m_display; }
  const std::vector<Item>& items() const { return m_items; }
  // One input item whose attachments are the shared items, in order, each named as the user
  // typed it. A path that cannot be read is a picture that fails; one that holds no picture
  // offers its own type, so the share pipeline passes it over.
  NSExtensionContext::Items inputItems() const;

 private:
  std::string m_error;
  bool m_help = false;
  bool m_version = false;
  Display m_display = Display::Automatic;
  std::vector<Item> m_items;
};

}  // namespace platform
