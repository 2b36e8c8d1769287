#pragma once

#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace platform {

class NSLayoutConstraint;
class UIView;
class UIViewController;

// A user-interface description: the views of one screen, their frames and nesting, how they
// follow their superview's size, the layout constraints, the names assistive technologies read,
// and the names (outlets) under which a controller receives them. One line a view:
//
//   KIND  NAME  X Y WIDTH HEIGHT  [in PARENT] [hidden] [restoration=ID] [autoresize=PARTS]
//         [accessibilityLabel=KEY] [accessibilityLabelledBy=VIEW] [text=TEXT…]
//   constraint  NAME  width|height  VIEW  CONSTANT
//   strings  TABLE
//
// KIND is view, imageView, progressView, label, textView or scrollView; the first view is the
// root. PARTS are the flexible parts of the view's autoresizing mask, joined by commas: left,
// width, right (margins and size across), top, height, bottom (down); without it the view keeps
// its frame. KEY is a key of the string table that the one `strings` line names (the bundle's
// default table without one), looked up in the user's language when the views are made. VIEW is
// any other view of the description, above or below. `text=` takes the rest of the line. `#`
// starts a comment. A malformed line is an error naming the file and line.
class UIStoryboard {
 public:
  using Outlet = std::variant<std::shared_ptr<UIView>, std::shared_ptr<NSLayoutConstraint>>;

  // Parses a description; on failure `error` says where and why and nothing is returned.
  [[nodiscard]] static std::shared_ptr<UIStoryboard> parse(const std::string& text,
                                                           const std::string& fileName,
                                                           std::string& error);
  // Loads "<name>.storyboard" from the running program's resources.
  [[nodiscard]] static std::shared_ptr<UIStoryboard> storyboardWithName(const std::string& name,
                                                                        std::string& error);

  // Makes a fresh set of the described views, sets the root as `controller`'s view and hands every
  // named view and constraint to `controller->setOutlet`.
  void instantiateInto(UIViewController& controller) const;

 private:
  struct ViewLine {
    std::string kind, name, parent, restorationIdentifier, text;
    std::string accessibilityLabelKey, accessibilityLabelledBy;
    double x = 0, y = 0, width = 0, height = 0;
    bool hidden = false;
    unsigned autoresizingMask = 0;  // a UIViewAutoresizing
  };
  struct ConstraintLine {
    std::string name, attribute, view;
    double constant;
  };
  std::vector<ViewLine> m_views;
  std::vector<ConstraintLine> m_constraints;
  std::string m_stringTable;  // empty: the bundle's default table
};

}  // namespace platform
