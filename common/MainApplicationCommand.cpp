/*
 * Builds command URLs and opens them through the application object found along the responder
 * chain. openAfterRun ties the steps together: after two chained delays on the main queue it finds
 * the application, asks for the URL, opens it, and calls the given fallback if that fails.
 * openStorePage has the signature of such a fallback.
 */
#include "common/MainApplicationCommand.h"

#include "common/ProductConstants.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSCharacterSet.h"
#include "platform/foundation/NSString+PercentEncoding.h"
#include "platform/ui/UIApplication.h"

namespace lumetra {

using platform::NSCharacterSet;
using platform::stringByAddingPercentEncodingWithAllowedCharacters;

std::optional<platform::NSURL> MainApplicationCommand::URLForCommand(
    std::string_view command, const std::optional<std::string>& parameter) {
  const auto& querySet = NSCharacterSet::URLQueryAllowedCharacterSet();
  std::string text;
  const size_t slot = command.find("%@");
  if (slot == std::string_view::npos) {
    text = stringByAddingPercentEncodingWithAllowedCharacters(command, querySet);
  } else {
    // Only the first "%@" is filled. In "a?b=%@&c" the slot is 4 and the rest starts at 6, giving
    // "&c". A later "%@" is encoded as plain text, and an absent parameter becomes "(null)".
    text = stringByAddingPercentEncodingWithAllowedCharacters(command.substr(0, slot), querySet) +
           stringByAddingPercentEncodingWithAllowedCharacters(
               parameter ? *parameter : "(null)", NSCharacterSet::URLQueryValueAllowedCharacterSet()) +
           stringByAddingPercentEncodingWithAllowedCharacters(command.substr(slot + 2), querySet);
  }
  return platform::NSURL::URLWithString(text);
}

std::shared_ptr<platform::UIApplication> MainApplicationCommand::applicationForResponder(
    std::shared_ptr<platform::UIResponder> responder) {
  // The responder itself is tested first; a null one, or a chain without an application, gives
  // null.
  while (responder) {
    if (auto application = std::dynamic_pointer_cast<platform::UIApplication>(responder))
      return application;
    responder = responder->nextResponder();
  }
  return nullptr;
}

void MainApplicationCommand::openAfterRun(
    std::shared_ptr<platform::UIResponder> responder, std::function<std::optional<platform::NSURL>()> makeURL,
    std::function<void(const std::shared_ptr<platform::UIApplication>&)> openAppStore,
    std::function<void()> done) {
  constexpr platform::Duration kFirstDelay = std::chrono::seconds(1);
  constexpr platform::Duration kSecondDelay = std::chrono::seconds(2);
  auto main = platform::DispatchQueue::main();
  // The second delay starts when the first ends, so the work runs about three seconds after the
  // call. The captured copies keep the responder alive until then.
  main->asyncAfter(kFirstDelay, [=] {
    platform::DispatchQueue::main()->asyncAfter(kSecondDelay, [=] {
      if (auto application = applicationForResponder(responder)) {
        if (const auto url = makeURL()) {
          application->openURL(*url, platform::Value(platform::ValueDictionary{}),
                               [application, openAppStore](bool opened) {
                                 if (!opened)
                                   openAppStore(application);
                               });
        }
      }
      // Runs even when no application or URL was found, and does not wait for openURL to report.
      done();
    });
  });
}

void MainApplicationCommand::openStorePage(const std::shared_ptr<platform::UIApplication>& application) {
  if (const auto url = platform::NSURL::URLWithString(std::string(kAppStoreURL)))
    application->openURL(*url, platform::Value(platform::ValueDictionary{}), nullptr);
}

}  // namespace lumetra
