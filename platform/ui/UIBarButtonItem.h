#pragma once

#include <memory>

#include "platform/ui/UIView.h"

namespace platform {

// A button of a toolbar. The toolbar that shows it makes the view it is drawn in and hands it
// over; until then, and once that view is gone, it has none. The toolbar owns the view, so the
// item only refers to it. Main queue only.
class UIBarButtonItem {
 public:
  std::shared_ptr<UIView> view() const { return m_view.lock(); }
  void setView(const std::shared_ptr<UIView>& view) { m_view = view; }

 private:
  std::weak_ptr<UIView> m_view;
};

}  // namespace platform
