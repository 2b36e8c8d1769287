/*
 * Arms a one-shot GLib timer whose callback writes to a flag inside the object, so the source must
 * not outlive it.
 */
#include "platform/ui/render/GLibDeadline.h"

#include <glib.h>

#include <algorithm>
#include <limits>

namespace platform {

GLibDeadline::GLibDeadline(std::chrono::milliseconds after)
    : m_source(g_timeout_source_new(static_cast<guint>(std::clamp<int64_t>(
          after.count(), 0, std::numeric_limits<guint>::max())))) {
  g_source_set_callback(
      m_source,
      [](gpointer passed) {
        *static_cast<bool*>(passed) = true;
        return G_SOURCE_REMOVE;
      },
      &m_passed, nullptr);
  g_source_attach(m_source, nullptr);
}

GLibDeadline::~GLibDeadline() {
  // Destroying detaches the source; the unref then drops the creation reference, which attaching
  // left with us.
  g_source_destroy(m_source);
  g_source_unref(m_source);
}

}  // namespace platform
