#pragma once

// For window tests only: carries GTK's header.

#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/CGGeometry.h"

namespace platform::testing {

// What a window test looks for among the widgets GTK shows. Main thread only.
namespace GtkWidgets {

// The widgets of type `type` in every window, in widget order. The windows' own buttons (Cancel,
// a dialog's answers) are not looked into: their labels are not the panel's.
std::vector<GtkWidget*> ofType(GType type);
// The widgets the programs' panel is drawn with, when the windows hold exactly one such panel:
// two pictures (the preview, then the finished mark), one progress bar and one status line.
struct PanelParts {
  GtkWidget* preview;
  GtkWidget* mark;
  GtkWidget* bar;
  GtkWidget* status;
};
std::optional<PanelParts> panelParts();
// The shown button labelled `label`, in any window; nullptr when there is none.
GtkWidget* button(const std::string& label);
// Where GTK put `widget`, in the coordinates of `ancestor` (its window when null); CGRectNull when
// they share no window.
CGRect bounds(GtkWidget* widget, GtkWidget* ancestor = nullptr);

}  // namespace GtkWidgets

}  // namespace platform::testing
