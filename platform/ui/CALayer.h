#pragma once

#include <memory>
#include <vector>

#include "platform/foundation/CGGeometry.h"

namespace platform {

// A layer of a view: what the view draws, and sublayers drawn in order, the first lowest.
class CALayer : public std::enable_shared_from_this<CALayer> {
 public:
  virtual ~CALayer() = default;

  const std::vector<std::shared_ptr<CALayer>>& sublayers() const { return m_sublayers; }
  std::shared_ptr<CALayer> superlayer() const { return m_superlayer.lock(); }
  void addSublayer(const std::shared_ptr<CALayer>& layer);
  // Inserts `layer` directly below `sibling`, which must be a sublayer; at the top otherwise.
  void insertSublayerBelow(const std::shared_ptr<CALayer>& layer, const CALayer* sibling);
  void removeFromSuperlayer();

  const CGRect& frame() const { return m_frame; }
  void setFrame(CGRect frame) { m_frame = frame; }

 private:
  void detach();
  std::vector<std::shared_ptr<CALayer>> m_sublayers;
  std::weak_ptr<CALayer> m_superlayer;
  CGRect m_frame;
};

}  // namespace platform
