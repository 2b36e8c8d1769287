#pragma once

#include <memory>
#include <vector>

namespace platform {

class NSItemProvider;

// One shared item of an extension request, with its attachments in order.
class NSExtensionItem {
 public:
  const std::vector<std::shared_ptr<NSItemProvider>>& attachments() const { return m_attachments; }
  void setAttachments(std::vector<std::shared_ptr<NSItemProvider>> attachments) {
    m_attachments = std::move(attachments);
  }

 private:
  std::vector<std::shared_ptr<NSItemProvider>> m_attachments;
};

}  // namespace platform
