/*
 * Turns an argument vector into options and an ordered list of items, and later turns those items
 * into the attachments of one extension item. Parsing looks only at the text of the arguments; the
 * file system is first consulted in inputItems, so a usage error or a request for help is settled
 * without touching a shared file. Every item ends up with a provider, even one that cannot be
 * delivered: it gets a provider that fails with a reason, or one that offers a type other than a
 * picture.
 */
#include "platform/extension/CommandLineArguments.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/extension/LinkItemProvider.h"
#include "platform/extension/NSExtensionItem.h"
#include "platform/extension/PictureFileItemProvider.h"
#include "platform/extension/StandardInputItemProvider.h"
#include "platform/extension/UnsharedItemProvider.h"
#include "platform/foundation/NSErrorCodes.h"
#include "platform/types/UTType.h"

namespace platform {

namespace {
bool looksLikeLink(const std::string& text) {
  return text.rfind("file://", 0) == 0 || text.rfind("https://", 0) == 0 ||
         text.rfind("http://", 0) == 0;
}
}  // namespace

// Stops at the first mistake, leaving whatever was gathered before it in the result, so error()
// has to be checked before the other accessors are relied on.
CommandLineArguments CommandLineArguments::parse(int argc, char** argv) {
  CommandLineArguments result;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    // The size test lets a lone "-" fall through to the items below, where it means standard
    // input.
    if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
      if (argument == "--") {
        optionsEnded = true;
      } else if (argument == "-h" || argument == "--help") {
        result.m_help = true;
      } else if (argument == "-V" || argument == "--version") {
        result.m_version = true;
      } else if (argument == "--window") {
        result.m_display = Display::Window;  // the last of the two wins, as with any switch
      } else if (argument == "--terminal") {
        result.m_display = Display::Terminal;
      } else if (argument == "--link") {
        // Checked before the increment below: argv[argc] is a null pointer, from which no string
        // can be built.
        if (i + 1 >= argc) {
          result.m_error = "option '--link' needs a URL";
          return result;
        }
        // The next argument is consumed unseen, so in "--link --help" the text "--help" becomes
        // the link and no help is asked for.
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

std::string CommandLineArguments::usageLine(const std::string& programName) {
  return "Usage: " + programName + " [OPTION]... (PICTURE | URL | -)...";
}

// The exit status text comes last with nothing added after it, so it has to bring its own final
// newline.
std::string CommandLineArguments::usage(const std::string& programName, const std::string& summary,
                                        const std::string& exitStatusHelp) {
  return usageLine(programName) + "\n" + summary +
         "\n\n"
         "Each argument becomes one shared attachment, in order:\n"
         "  PICTURE            a picture file, in any format the program reads\n"
         "  file://…           a link to a picture file, copied\n"
         "  https://…          a link to a picture on the web, downloaded (its certificate\n"
         "                     checked, at most 128 MiB, within 5 minutes)\n"
         "  --link URL         a link, whatever it looks like\n"
         "  -                  a picture read from standard input\n"
         "  --                 ends the options: later arguments are files, even if they start with '-'\n"
         "Anything else (a text file, a folder) is not shared, and a line says so.\n"
         "\n"
         "Options:\n"
         "  -h, --help         show this help and exit\n"
         "  -V, --version      show the version and exit\n"
         "      --window       show the run in a window (the default when there is a display\n"
         "                     and neither standard input nor standard error is a terminal)\n"
         "      --terminal     show the run on the terminal, even when there is a display\n"
         "\n"
         "Exit status:\n" +
         exitStatusHelp;
}

namespace {
// A path that names no readable file is still an attachment the user asked for: offered as a
// picture that fails with the reason, so the run says what went wrong and counts it as failed.
std::shared_ptr<NSItemProvider> failingPicture(const NSURL& file, NSErrorPtr reason) {
  // No content was read to tell the format, so the general image type is declared; whoever asks
  // for pictures then picks the item up and receives the reason.
  return std::make_shared<PictureFileItemProvider>(file, std::string(kUTTypeImage), std::move(reason));
}

// The attachment a path stands for.
std::shared_ptr<NSItemProvider> providerForPath(const std::string& path) {
  const NSURL file = NSURL::fileURLWithPath(path);
  struct stat status;
  if (stat(file.path().c_str(), &status) != 0)
    return failingPicture(file, NSError::posix(errno, path));
  if (S_ISDIR(status.st_mode))
    return std::make_shared<UnsharedItemProvider>(std::string(kUTTypeFolder));
  if (!S_ISREG(status.st_mode)) {
    // Offered as a picture so that it ends as a failed item with a clear error, never a hang.
    return failingPicture(file, NSError::make(NSCocoaErrorDomain, NSFileReadCorruptFileError, "Not a regular file"));
  }
  // Tested before the content is examined: an unreadable file would otherwise yield no type below
  // and be passed over as something other than a picture, instead of counting as failed.
  if (access(file.path().c_str(), R_OK) != 0)
    return failingPicture(file, NSError::posix(errno, path));
  const auto type = PictureFileItemProvider::pictureType(file);
  if (!type) {
    // The extension decides only what the skipped file is called. A name ending in "txt" gives a
    // text type, but a "holiday.jpg" without a picture inside would give an image type and be
    // taken for one, so it falls back to plain data, as does an unknown extension.
    const auto byName =
        UTTypeCreatePreferredIdentifierForTag(kUTTagClassFilenameExtension, file.pathExtension());
    return std::make_shared<UnsharedItemProvider>(
        byName && !UTTypeConformsTo(*byName, kUTTypeImage) ? *byName : std::string(kUTTypeData));
  }
  return std::make_shared<PictureFileItemProvider>(file, *type);
}

// The attachment a link stands for; text that is no URL is passed over.
std::shared_ptr<NSItemProvider> providerForLink(const std::string& text) {
  if (const auto url = NSURL::URLWithString(text))
    return std::make_shared<LinkItemProvider>(*url);
  return std::make_shared<UnsharedItemProvider>(std::string(kUTTypePlainText));
}
}  // namespace

// Each call probes the files again and builds new providers, on the calling thread. Order and
// duplicates are kept: naming a file twice gives two attachments.
NSExtensionContext::Items CommandLineArguments::inputItems() const {
  std::vector<std::shared_ptr<NSItemProvider>> attachments;
  for (const Item& item : m_items) {
    std::shared_ptr<NSItemProvider> provider;
    switch (item.kind) {
      case Item::Kind::Path:
        provider = providerForPath(item.text);
        break;
      case Item::Kind::Link:
        provider = providerForLink(item.text);
        break;
      case Item::Kind::StandardInput:
        provider = std::make_shared<StandardInputItemProvider>();
        break;
    }
    provider->setSuggestedName(item.text);
    attachments.push_back(std::move(provider));
  }
  auto item = std::make_shared<NSExtensionItem>();
  item->setAttachments(std::move(attachments));
  return {item};
}

}  // namespace platform
