#include "platform/extension/CommandLineArguments.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/extension/LinkItemProvider.h"
#include "platform/extension/NSExtensionItem.h"
#include "platform/extension/PictureFileItemProvider.h"
#include "platform/extension/StandardInputItemProvider.h"
#include "platform/extension/UnsharedItemProvider.h"
#include "platform/imageio/CGImageSource.h"
#include "platform/types/UTType.h"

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

namespace {
// The attachment a path stands for. Says on standard error when it is not shared.
std::shared_ptr<NSItemProvider> providerForPath(const std::string& path) {
  const NSURL file = NSURL::fileURLWithPath(path);
  struct stat status;
  if (stat(file.path().c_str(), &status) != 0) {
    std::fprintf(stderr, "%s: %s; not shared\n", path.c_str(), std::strerror(errno));
    return std::make_shared<UnsharedItemProvider>(std::string(kUTTypeItem));
  }
  if (S_ISDIR(status.st_mode)) {
    std::fprintf(stderr, "%s: a folder, not a picture; not shared\n", path.c_str());
    return std::make_shared<UnsharedItemProvider>(std::string(kUTTypeFolder));
  }
  if (!S_ISREG(status.st_mode)) {
    // Offered as a picture so that it ends as a failed item with a clear error, never a hang.
    return std::make_shared<PictureFileItemProvider>(
        file, std::string(kUTTypeImage),
        NSError::make("NSCocoaErrorDomain", 259, path + ": not a regular file"));
  }
  const auto source = CGImageSourceCreateWithURL(file);
  const auto type = source ? CGImageSourceGetType(source) : std::nullopt;
  if (!type || CGImageSourceGetCount(source) == 0) {
    std::fprintf(stderr, "%s: not a picture; not shared\n", path.c_str());
    const auto byName =
        UTTypeCreatePreferredIdentifierForTag(kUTTagClassFilenameExtension, file.pathExtension());
    return std::make_shared<UnsharedItemProvider>(
        byName && !UTTypeConformsTo(*byName, kUTTypeImage) ? *byName : std::string(kUTTypeData));
  }
  return std::make_shared<PictureFileItemProvider>(file, *type);
}
}  // namespace

NSExtensionContext::Items CommandLineArguments::inputItems() const {
  std::vector<std::shared_ptr<NSItemProvider>> attachments;
  for (const Item& item : m_items) {
    switch (item.kind) {
      case Item::Kind::Path:
        attachments.push_back(providerForPath(item.text));
        break;
      case Item::Kind::Link:
        if (const auto url = NSURL::URLWithString(item.text)) {
          attachments.push_back(std::make_shared<LinkItemProvider>(*url));
        } else {
          std::fprintf(stderr, "%s: not a URL; not shared\n", item.text.c_str());
          attachments.push_back(std::make_shared<UnsharedItemProvider>(std::string(kUTTypePlainText)));
        }
        break;
      case Item::Kind::StandardInput:
        attachments.push_back(std::make_shared<StandardInputItemProvider>());
        break;
    }
  }
  auto item = std::make_shared<NSExtensionItem>();
  item->setAttachments(std::move(attachments));
  return {item};
}

}  // namespace platform
