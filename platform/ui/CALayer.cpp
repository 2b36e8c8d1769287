/*
 * Keeps both directions of the layer tree in step: a parent owns its sublayers through shared
 * pointers, while a child points back weakly, so the two form no ownership cycle.
 */
#include "platform/ui/CALayer.h"

#include <algorithm>

namespace platform {

void CALayer::addSublayer(const std::shared_ptr<CALayer>& layer) {
  // No sublayer is null, so the search ends at the end of the list, which is the top.
  insertSublayerBelow(layer, nullptr);
}

void CALayer::insertSublayerBelow(const std::shared_ptr<CALayer>& layer, const CALayer* sibling) {
  // Detaching comes before the search, because moving a layer within the same parent changes the
  // vector and would invalidate a position found earlier.
  layer->detach();
  auto at = std::find_if(m_sublayers.begin(), m_sublayers.end(),
                         [&](const auto& candidate) { return candidate.get() == sibling; });
  m_sublayers.insert(at, layer);
  layer->m_superlayer = weak_from_this();
}

void CALayer::removeFromSuperlayer() {
  detach();
}

void CALayer::detach() {
  if (auto parent = m_superlayer.lock()) {
    auto& siblings = parent->m_sublayers;
    siblings.erase(std::remove_if(siblings.begin(), siblings.end(),
                                  [this](const auto& candidate) { return candidate.get() == this; }),
                   siblings.end());
  }
  m_superlayer.reset();
}

}  // namespace platform
