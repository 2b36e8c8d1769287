#include "platform/testing/GtkWidgets.h"

#include <functional>

namespace platform::testing::GtkWidgets {

namespace {

// Visits every widget of every window, depth first; `visit` answers whether to look inside the
// widget it was given.
void walk(const std::function<bool(GtkWidget*)>& visit) {
  std::function<void(GtkWidget*)> descend = [&](GtkWidget* widget) {
    if (!visit(widget))
      return;
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
         child = gtk_widget_get_next_sibling(child))
      descend(child);
  };
  GListModel* toplevels = gtk_window_get_toplevels();
  for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
    auto* window = static_cast<GtkWidget*>(g_list_model_get_item(toplevels, i));
    descend(window);
    g_object_unref(window);
  }
}

}  // namespace

std::vector<GtkWidget*> ofType(GType type) {
  std::vector<GtkWidget*> found;
  walk([&](GtkWidget* widget) {
    if (GTK_IS_BUTTON(widget))
      return false;
    if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type))
      found.push_back(widget);
    return true;
  });
  return found;
}

std::optional<PanelParts> panelParts() {
  const std::vector<GtkWidget*> pictures = ofType(GTK_TYPE_PICTURE);
  const std::vector<GtkWidget*> bars = ofType(GTK_TYPE_PROGRESS_BAR);
  const std::vector<GtkWidget*> labels = ofType(GTK_TYPE_LABEL);
  if (pictures.size() != 2 || bars.size() != 1 || labels.size() != 1)
    return std::nullopt;
  return PanelParts{pictures[0], pictures[1], bars[0], labels[0]};
}

GtkWidget* button(const std::string& label) {
  GtkWidget* found = nullptr;
  walk([&](GtkWidget* widget) {
    if (found || !gtk_widget_get_visible(widget))
      return false;
    if (GTK_IS_BUTTON(widget)) {
      const char* text = gtk_button_get_label(GTK_BUTTON(widget));
      if (text && label == text)
        found = widget;
    }
    return true;
  });
  return found;
}

CGRect bounds(GtkWidget* widget, GtkWidget* ancestor) {
  if (!ancestor)
    ancestor = GTK_WIDGET(gtk_widget_get_root(widget));
  graphene_rect_t rect;
  if (!gtk_widget_compute_bounds(widget, ancestor, &rect))
    return CGRectNull;
  return CGRectMake(rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
}

}  // namespace platform::testing::GtkWidgets
