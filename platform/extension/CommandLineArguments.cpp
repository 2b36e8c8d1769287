#include "platform/extension/CommandLineArguments.h"

#include <cstring>

#include "platform/extension/NSExtensionItem.h"

namespace platform {

namespace {
bool looksLikeLink(const std::string& text) {
  return text.rfind("file://", 0) == 0 || text.rfind("https://", 0) == 0 ||
         text.rfind("http://", 0) == 0;
}
}  // namespace

CommandLineArguments CommandLineArguments::parse(int argc, char** argv) {
  CommandLineArguments result;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
      if (argument == "--") {
        optionsEnded = true;
      } else if (argument == "-h" || argument == "--help") {
        result.m_help = true;
      } else if (argument == "-V" || argument == "--version") {
        result.m_version = true;
      } else if (argument == "--link") {
        if (i + 1 >= argc) {
          result.m_error = "option '--link' needs a URL";
          return result;
        }
        result.m_items.push_back({Item::Kind::Link, argv[++i]});
      } else if (argument.rfind("--link=", 0) == 0) {
        result.m_items.push_back({Item::Kind::Link, argument.substr(std::strlen("--link="))});
      } else {
        result.m_error = "unknown option '" + argument + "'";
        return result;
      }
      continue;
    }
    if (argument == "-")
      result.m_items.push_back({Item::Kind::StandardInput, argument});
    else if (looksLikeLink(argument))
      result.m_items.push_back({Item::Kind::Link, argument});
    else
      result.m_items.push_back({Item::Kind::Path, argument});
  }
  return result;
}

std::string CommandLineArguments::usage(const std::string& programName, const std::string& summary,
                                        const std::string& exitStatusHelp) {
  return "Usage: " + programName + " [OPTION]... [PICTURE | URL | -]...\n" + summary +
         "\n\n"
         "Each argument becomes one shared attachment, in order:\n"
         "  PICTURE            a picture file, in any format the program reads\n"
         "  file://… https://… a link to a picture\n"
         "  --link URL         a link, whatever it looks like\n"
         "  -                  a picture read from standard input\n"
         "  --                 ends the options: later arguments are files, even if they start with '-'\n"
         "Anything else (a text file, a folder) is not shared, and a line says so.\n"
         "\n"
         "Options:\n"
         "  -h, --help         show this help and exit\n"
         "  -V, --version      show the version and exit\n"
         "\n"
         "Exit status:\n" +
         exitStatusHelp;
}

NSExtensionContext::Items CommandLineArguments::inputItems() const {
  auto item = std::make_shared<NSExtensionItem>();
  return {item};
}

}  // namespace platform
