#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/base/OnceCompletion.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/Value.h"

namespace platform {

class UIImage;

// One attachment of a shared item: it knows which types it can deliver and loads them on request.
// Completions run exactly once, on a pool thread, never inline; several may run at once.
class NSItemProvider {
 public:
  // What `loadItemForTypeIdentifier` delivers: a URL, an in-memory picture, or nothing.
  using Item = std::variant<std::monostate, NSURL, std::shared_ptr<UIImage>>;
  using LoadItemCompletion = OnceCompletion<void(Item, NSErrorPtr)>;
  // The file URL, whether it names the provider's own file rather than a copy, and an error.
  using LoadInPlaceCompletion = OnceCompletion<void(std::optional<NSURL>, bool, NSErrorPtr)>;

  virtual ~NSItemProvider() = default;

  // The types the provider delivers, most faithful first.
  virtual std::vector<std::string> registeredTypeIdentifiers() const = 0;
  // True when a registered type is `type` or conforms to it.
  bool hasItemConformingToTypeIdentifier(const std::string& type) const;

  virtual void loadItemForTypeIdentifier(const std::string& type, const Value& options,
                                         LoadItemCompletion completion) = 0;
  virtual void loadInPlaceFileRepresentationForTypeIdentifier(const std::string& type,
                                                              LoadInPlaceCompletion completion) = 0;

  // The name the user knows the item by (the path, link or "-" as typed); set before the provider
  // is handed on, read-only afterwards.
  const std::optional<std::string>& suggestedName() const { return m_suggestedName; }
  void setSuggestedName(std::optional<std::string> name) { m_suggestedName = std::move(name); }

 protected:
  // Where every provider's loading work runs: on pool threads, a few loads at a time in the order
  // asked, so a share of hundreds of files never has the pool busy with nothing but loads.
  static void runLoad(DispatchTask task);

 private:
  std::optional<std::string> m_suggestedName;
};

}  // namespace platform
