#include "platform/ui/render/GtkViewMirror.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/base/Check.h"
#include "platform/imageio/CGImage.h"
#include "platform/ui/CAShapeLayer.h"
#include "platform/ui/UIImage.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIProgressView.h"
#include "platform/ui/UIView.h"

namespace platform {

namespace {

constexpr const char* kPanelClass = "mirrored-panel";

// The texture shares the bitmap's pixels: the bytes hold a reference to the bitmap until GTK lets
// go of the texture.
GdkTexture* makeTexture(const std::shared_ptr<const CGImage>& image) {
  const std::span<const uint8_t> pixels = image->data();
  if (pixels.empty() || image->width() == 0 || image->height() == 0)
    return nullptr;
  auto* owner = new std::shared_ptr<const CGImage>(image);  // freed with the bytes
  GBytes* bytes = g_bytes_new_with_free_func(
      pixels.data(), pixels.size(),
      [](gpointer data) { delete static_cast<std::shared_ptr<const CGImage>*>(data); }, owner);
  GdkTexture* texture = gdk_memory_texture_new(
      static_cast<int>(image->width()), static_cast<int>(image->height()),
      image->hasAlpha() ? GDK_MEMORY_R8G8B8A8_PREMULTIPLIED : GDK_MEMORY_R8G8B8, bytes,
      image->bytesPerRow());
  // The texture has its own reference to the bytes, so this gives up ours alone.
  g_bytes_unref(bytes);
  return texture;
}

// Rounds to whole GTK units with halves away from zero: 120.5 becomes 121.
int points(double value) {
  return static_cast<int>(std::lround(value));
}

// The corner radius the view's rounded layer draws its background with; 0 without one.
double cornerRadiusOf(const UIView& view) {
  // The first shape layer that has a path decides; later ones are not looked at.
  for (const auto& layer : view.layer()->sublayers()) {
    if (const auto shape = std::dynamic_pointer_cast<const CAShapeLayer>(layer);
        shape && shape->path())
      return shape->path()->cornerWidth();
  }
  return 0;
}

}  // namespace

GtkViewMirror::GtkViewMirror(GtkFixed* host, CGPoint origin, std::string language)
    : m_host(host), m_origin(origin), m_css(gtk_css_provider_new()) {
  // The provider serves the whole display, not just this host, so its rule is tied to the panel by
  // a CSS class and the destructor has to take it off again.
  gtk_style_context_add_provider_for_display(gtk_widget_get_display(GTK_WIDGET(host)),
                                             GTK_STYLE_PROVIDER(m_css),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  if (!language.empty()) {
    m_textAttributes = pango_attr_list_new();
    pango_attr_list_insert(m_textAttributes,
                           pango_attr_language_new(pango_language_from_string(language.c_str())));
  }
}

GtkViewMirror::~GtkViewMirror() {
  // The host must still be alive here, so the mirror has to go before the window that contains it.
  if (!m_nodes.empty())
    gtk_fixed_remove(m_host, m_nodes.front().widget);
  gtk_style_context_remove_provider_for_display(gtk_widget_get_display(GTK_WIDGET(m_host)),
                                                GTK_STYLE_PROVIDER(m_css));
  g_object_unref(m_css);
  if (m_textAttributes)
    pango_attr_list_unref(m_textAttributes);
}

void GtkViewMirror::update(const UIView& panel) {
  // The hierarchy as it stands, compared with the one the widgets were made for.
  std::vector<const UIView*> views;
  // A stack with children pushed in reverse gives depth-first order: a panel holding A and B, with
  // A1 inside A, comes out as panel, A, A1, B. addNodes recurses in the same order, which lets the
  // two lists be compared by index.
  std::vector<const UIView*> pending = {&panel};
  while (!pending.empty()) {
    const UIView* view = pending.back();
    pending.pop_back();
    views.push_back(view);
    const auto& subviews = view->subviews();
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it)
      pending.push_back(it->get());
  }
  // Sizes are compared first, which keeps the index into m_nodes in range.
  bool same = views.size() == m_nodes.size();
  for (size_t i = 0; same && i < views.size(); ++i)
    same = views[i] == m_nodes[i].view;
  if (!same)
    rebuild(panel);
  // Runs after a rebuild as well, since new widgets are still without position, text or picture.
  for (size_t i = 0; i < m_nodes.size(); ++i)
    updateNode(m_nodes[i], i == 0);
  m_panelSize = panel.frame().size;
  setCornerRadius(cornerRadiusOf(panel));
}

void GtkViewMirror::rebuild(const UIView& panel) {
  // Needs the old front node, so it comes before the list is cleared.
  if (!m_nodes.empty())
    gtk_fixed_remove(m_host, m_nodes.front().widget);
  m_nodes.clear();
  addNodes(panel, m_host);
  gtk_widget_add_css_class(m_nodes.front().widget, kPanelClass);
}

void GtkViewMirror::addNodes(const UIView& view, GtkFixed* parent) {
  Node node{&view, Kind::Container, nullptr, nullptr, {}, {}, {}, {}};
  if (dynamic_cast<const UIProgressView*>(&view)) {
    node.kind = Kind::ProgressBar;
    node.widget = gtk_progress_bar_new();
  } else if (dynamic_cast<const UILabel*>(&view)) {
    node.kind = Kind::Label;
    node.widget = gtk_label_new(nullptr);
    GtkLabel* label = GTK_LABEL(node.widget);
    gtk_label_set_ellipsize(label, PANGO_ELLIPSIZE_END);
    gtk_label_set_single_line_mode(label, TRUE);
    gtk_label_set_xalign(label, 0);
    if (m_textAttributes)
      gtk_label_set_attributes(label, m_textAttributes);
  } else if (dynamic_cast<const UIImageView*>(&view)) {
    node.kind = Kind::Picture;
    node.widget = gtk_picture_new();
    gtk_picture_set_can_shrink(GTK_PICTURE(node.widget), TRUE);
    gtk_picture_set_content_fit(GTK_PICTURE(node.widget), GTK_CONTENT_FIT_CONTAIN);
  } else {
    // Structure only: a fixed container's own role would have it read by its type's name. The
    // panel groups what it holds.
    node.widget = GTK_WIDGET(g_object_new(
        GTK_TYPE_FIXED, "accessible-role",
        m_nodes.empty() ? GTK_ACCESSIBLE_ROLE_GROUP : GTK_ACCESSIBLE_ROLE_GENERIC, nullptr));
  }
  // Nothing inside a view draws outside it, as on the phone's clipping panel.
  gtk_widget_set_overflow(node.widget, GTK_OVERFLOW_HIDDEN);
  gtk_fixed_put(parent, node.widget, 0, 0);
  m_nodes.push_back(node);
  if (node.kind != Kind::Container)
    return;
  for (const auto& subview : view.subviews())
    addNodes(*subview, GTK_FIXED(node.widget));
}

void GtkViewMirror::updateNode(Node& node, bool isPanel) {
  const UIView& view = *node.view;
  const CGRect& frame = view.frame();
  GtkWidget* widget = node.widget;
  const CGRect placed{isPanel ? m_origin : frame.origin, frame.size};
  if (placed != node.placed) {
    node.placed = placed;
    gtk_fixed_move(GTK_FIXED(gtk_widget_get_parent(widget)), widget, placed.origin.x,
                   placed.origin.y);
    gtk_widget_set_size_request(widget, std::max(points(placed.size.width), 0),
                                std::max(points(placed.size.height), 0));
  }
  // The panel is what the window shows; inside it, hidden views go.
  const bool visible = isPanel || !view.isHidden();
  if (visible != node.visible) {
    node.visible = visible;
    gtk_widget_set_visible(widget, visible);
  }

  updateAccessibility(node);

  switch (node.kind) {
    case Kind::Container:
      break;
    case Kind::ProgressBar: {
      const float progress = static_cast<const UIProgressView&>(view).progress();
      const double fraction = std::isfinite(progress) ? std::clamp(progress, 0.0f, 1.0f) : 0.0;
      if (gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(widget)) != fraction)
        gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(widget), fraction);
      break;
    }
    case Kind::Label: {
      const std::string& text = static_cast<const UILabel&>(view).text();
      if (text != gtk_label_get_text(GTK_LABEL(widget)))
        gtk_label_set_text(GTK_LABEL(widget), text.c_str());
      break;
    }
    case Kind::Picture: {
      const auto& image = static_cast<const UIImageView&>(view).image();
      std::shared_ptr<const CGImage> bitmap = image ? image->CGImage() : nullptr;
      if (bitmap == node.picture)
        break;
      node.picture = bitmap;
      GdkTexture* texture = bitmap ? makeTexture(bitmap) : nullptr;
      gtk_picture_set_paintable(GTK_PICTURE(widget), GDK_PAINTABLE(texture));
      if (texture)
        g_object_unref(texture);
      break;
    }
  }
}

void GtkViewMirror::updateAccessibility(Node& node) {
  const UIView& view = *node.view;
  GtkAccessible* accessible = GTK_ACCESSIBLE(node.widget);
  if (view.accessibilityLabel() != node.accessibilityLabel) {
    node.accessibilityLabel = view.accessibilityLabel();
    // A label is named by its text, which GTK keeps up to date; what the view calls itself says
    // what that text is.
    const GtkAccessibleProperty property = node.kind == Kind::Label
                                               ? GTK_ACCESSIBLE_PROPERTY_DESCRIPTION
                                               : GTK_ACCESSIBLE_PROPERTY_LABEL;
    if (node.accessibilityLabel->empty())
      gtk_accessible_reset_property(accessible, property);
    else
      gtk_accessible_update_property(accessible, property, node.accessibilityLabel->c_str(), -1);
  }
  const std::shared_ptr<UIView> labelling = view.accessibilityLabelledBy();
  if (labelling.get() == node.labelledBy)
    return;
  node.labelledBy = labelling.get();
  // The relation names a widget: only a view mirrored here can label another.
  const auto found = std::find_if(m_nodes.begin(), m_nodes.end(),
                                  [&](const Node& other) { return other.view == labelling.get(); });
  if (!labelling || found == m_nodes.end())
    gtk_accessible_reset_relation(accessible, GTK_ACCESSIBLE_RELATION_LABELLED_BY);
  else
    gtk_accessible_update_relation(accessible, GTK_ACCESSIBLE_RELATION_LABELLED_BY, found->widget,
                                   nullptr, -1);
}

void GtkViewMirror::setCornerRadius(double radius) {
  // Loading CSS makes GTK restyle widgets, so an unchanged radius stops here.
  if (radius == m_cornerRadius)
    return;
  m_cornerRadius = radius;
  // The theme's colours, so that a dark desktop gets a dark panel; a hairline of the theme's
  // border colour outside it, where it takes no room from the views inside.
  char css[256];
  std::snprintf(css, sizeof css,
                ".%s { background-color: @theme_base_color; border-radius: %.1fpx;"
                " box-shadow: 0 0 0 1px @borders; }",
                kPanelClass, radius);
  // Loading replaces the provider's previous rule, so the radii do not pile up; -1 means the text
  // ends at its terminator.
  gtk_css_provider_load_from_data(m_css, css, -1);
}

}  // namespace platform
