/*
 * Ties a request to the change that is current when it is made, and turns added objects into one
 * addition of identifiers in that change.
 */
#include "platform/photos/PHChangeRequest.h"

#include "platform/base/Check.h"

namespace platform {

// The placeholder copies m_identifier, not the parameter, which has been moved from by then; this
// relies on m_identifier being declared first.
PHChangeRequest::PHChangeRequest(std::string identifier, bool created)
    : m_change(&PhotoLibraryChange::current()),
      m_identifier(std::move(identifier)),
      m_placeholder(created ? std::make_shared<PHObjectPlaceholder>(m_identifier) : nullptr) {}

void PHChangeRequest::addMembers(PhotoLibraryChange::CollectionKind kind,
                                 const std::vector<std::shared_ptr<const PHObject>>& members) {
  LX_CHECK(PhotoLibraryChange::isCurrent(m_change));
  PhotoLibraryChange::Addition addition{m_identifier, kind, {}};
  for (const auto& member : members) {
    LX_CHECK(member);
    addition.memberIdentifiers.push_back(member->localIdentifier());
  }
  PhotoLibraryChange::current().addAddition(std::move(addition));
}

}  // namespace platform
