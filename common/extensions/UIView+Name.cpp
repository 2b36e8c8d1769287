#include "common/extensions/UIView+Name.h"

#include <any>

#include "common/extensions/UIScrollView+LX_Overrides.h"
#include "platform/foundation/NSString+Format.h"

namespace lumetra::Name {

namespace {
// Its address is the key: no one outside this file can name it.
const char kNameKey = 0;
}  // namespace

std::optional<std::string> name(const platform::UIView& view) {
  const std::any* value = view.associatedObject(&kNameKey);
  return value ? std::optional<std::string>(std::any_cast<const std::string&>(*value))
               : std::nullopt;
}

void setName(platform::UIView& view, std::optional<std::string> name) {
  view.setAssociatedObject(&kNameKey, name ? std::any(std::move(*name)) : std::any());
}

std::string description(const platform::UIView& view) {
  // The scroll view's own override is the more specific one, as a subclass's method would be.
  if (const auto* scrollView = dynamic_cast<const platform::UIScrollView*>(&view))
    return LX_Overrides::description(*scrollView);
  return platform::stringWithFormat("%@ %@", name(view).value_or(""), view.NSObject::description());
}

}  // namespace lumetra::Name
