/*
 * Adds a path and an optional fill colour to a layer as stored values; the setters only store and
 * request no redraw.
 */
#pragma once

#include <optional>

#include "platform/ui/CALayer.h"
#include "platform/ui/CGColor.h"
#include "platform/ui/CGPath.h"

namespace platform {

// A layer that fills a path with a colour.
class CAShapeLayer : public CALayer {
 public:
  // Shared ownership from the start is what lets sublayers link back to this layer through
  // weak_from_this().
  static std::shared_ptr<CAShapeLayer> layer() { return std::make_shared<CAShapeLayer>(); }

  const std::optional<CGColor>& fillColor() const { return m_fillColor; }
  void setFillColor(std::optional<CGColor> color) { m_fillColor = color; }
  const CGPathRef& path() const { return m_path; }
  void setPath(CGPathRef path) { m_path = std::move(path); }

 private:
  std::optional<CGColor> m_fillColor;
  CGPathRef m_path;
};

}  // namespace platform
