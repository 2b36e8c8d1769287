#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/photos/PHObjectPlaceholder.h"
#include "platform/photos/PhotoLibraryChange.h"

namespace platform {

// What every change request shares: it belongs to the change block that made it and may be used
// only there (using it later is a programming error), and it names the object it changes, either
// an existing one or one it creates, whose identifier its placeholder carries.
class PHChangeRequest {
 public:
  virtual ~PHChangeRequest() = default;

 protected:
  // A request on the object named `identifier`; `created` when this request creates it.
  PHChangeRequest(std::string identifier, bool created);

  const std::shared_ptr<PHObjectPlaceholder>& placeholder() const { return m_placeholder; }
  // Records that `members` join the collection this request changes.
  void addMembers(PhotoLibraryChange::CollectionKind kind, const std::vector<std::shared_ptr<const PHObject>>& members);

 private:
  const PhotoLibraryChange* m_change;  // only compared, to catch use outside its block
  std::string m_identifier;
  std::shared_ptr<PHObjectPlaceholder> m_placeholder;
};

}  // namespace platform
