#pragma once

// Internal to the window renderer: only .cpp files include this (it carries GTK's header).

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/CGGeometry.h"

namespace platform {

class CGImage;
class UIView;

// GTK widgets standing for a view and everything under it, each placed at its view's frame, so
// that the desktop's theme draws them: a progress bar for a progress view, a label for a label, a
// picture (aspect-fit) for an image view, a plain fixed container for any other view. The mirrored
// view itself is the panel: the theme's background behind its content, corners rounded as the
// view's rounded layer asks. Assistive technologies read what the views say of themselves: a
// view's accessibility label names its widget (a label's text being its name, the view's label
// describes it), a view labelled by another is named by that one's widget too, and the plain
// containers are structure, with no name of their own. Main thread only.
class GtkViewMirror {
 public:
  // The panel's widget goes into `host` at `origin`. `language` (a Pango language tag, may be
  // empty) picks the glyphs of the texts shown, so that Japanese reads as Japanese.
  GtkViewMirror(GtkFixed* host, CGPoint origin, std::string language);
  ~GtkViewMirror();
  GtkViewMirror(const GtkViewMirror&) = delete;
  GtkViewMirror& operator=(const GtkViewMirror&) = delete;

  // Brings the widgets up to date with `panel` and its subviews: made again when the hierarchy
  // changed, otherwise only what changed is set.
  void update(const UIView& panel);
  // The panel's size as last updated.
  CGSize panelSize() const { return m_panelSize; }

 private:
  enum class Kind { Container, Picture, ProgressBar, Label };
  struct Node {
    const UIView* view;
    Kind kind;
    GtkWidget* widget;                       // owned by its parent widget
    std::shared_ptr<const CGImage> picture;  // what a picture's texture was made of
    // What the widget was last given: a render per progress step must not lay the panel out
    // again when nothing moved.
    std::optional<CGRect> placed;
    std::optional<bool> visible;
    std::optional<std::string> accessibilityLabel;
    std::optional<const UIView*> labelledBy;
  };

  void rebuild(const UIView& panel);
  void addNodes(const UIView& view, GtkFixed* parent);
  void updateNode(Node& node, bool isPanel);
  void updateAccessibility(Node& node);
  void setCornerRadius(double radius);

  GtkFixed* m_host;
  CGPoint m_origin;
  PangoAttrList* m_textAttributes = nullptr;  // owned
  GtkCssProvider* m_css = nullptr;            // owned; the panel's look
  double m_cornerRadius = -1;
  std::vector<Node> m_nodes;  // depth first, the panel first
  CGSize m_panelSize;
};

}  // namespace platform
