#include "common/MainApplicationCommand.h"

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
    text = stringByAddingPercentEncodingWithAllowedCharacters(command.substr(0, slot), querySet) +
           stringByAddingPercentEncodingWithAllowedCharacters(
               parameter ? *parameter : "(null)", NSCharacterSet::URLQueryValueAllowedCharacterSet()) +
           stringByAddingPercentEncodingWithAllowedCharacters(command.substr(slot + 2), querySet);
  }
  return platform::NSURL::URLWithString(text);
}

std::shared_ptr<platform::UIApplication> MainApplicationCommand::applicationForResponder(
    std::shared_ptr<platform::UIResponder> responder) {
  while (responder) {
    if (auto application = std::dynamic_pointer_cast<platform::UIApplication>(responder))
      return application;
    responder = responder->nextResponder();
  }
  return nullptr;
}

}  // namespace lumetra
