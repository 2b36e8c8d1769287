#pragma once

#include <string>
#include <vector>

namespace platform {

class CGImage;

// A picture drawn with coloured character cells, for terminals.
class TerminalPicture {
 public:
  // The rows of text that draw `image` within `columns` × `rows` cells, keeping its aspect (a
  // cell is about twice as tall as it is wide); empty when the image has no pixels.
  static std::vector<std::string> render(const CGImage& image, int columns, int rows);
};

}  // namespace platform
