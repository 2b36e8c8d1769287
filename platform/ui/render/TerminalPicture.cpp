/*
 * Turns a decoded image into rows of coloured text by handing its pixels to the chafa library.
 * Sizes are settled first, then a symbol map, a configuration and a canvas are built in that
 * order, and the printed canvas is cut into one string per row.
 */
#include "platform/ui/render/TerminalPicture.h"

#include <chafa.h>

#include <memory>
#include <sstream>

#include "platform/imageio/CGImage.h"

namespace platform {

namespace {
struct ChafaDeleter {
  void operator()(ChafaSymbolMap* map) const { chafa_symbol_map_unref(map); }
  void operator()(ChafaCanvasConfig* config) const { chafa_canvas_config_unref(config); }
  void operator()(ChafaCanvas* canvas) const { chafa_canvas_unref(canvas); }
};
}  // namespace

std::vector<std::string> TerminalPicture::render(const CGImage& image, int columns, int rows) {
  const auto pixels = image.data();
  if (pixels.empty() || image.width() == 0 || image.height() == 0 || columns <= 0 || rows <= 0)
    return {};
  gint width = columns, height = rows;
  // Takes the limits in `width` and `height` and replaces them with the size to draw. With cells
  // half as wide as tall (0.5), a 100 × 100 image within 40 × 10 cells becomes 20 × 10.
  chafa_calc_canvas_geometry(static_cast<gint>(image.width()), static_cast<gint>(image.height()), &width,
                             &height, 0.5f, FALSE, FALSE);
  std::unique_ptr<ChafaSymbolMap, ChafaDeleter> symbols(chafa_symbol_map_new());
  chafa_symbol_map_add_by_tags(symbols.get(), static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_BLOCK |
                                                                          CHAFA_SYMBOL_TAG_BORDER |
                                                                          CHAFA_SYMBOL_TAG_SPACE));
  std::unique_ptr<ChafaCanvasConfig, ChafaDeleter> config(chafa_canvas_config_new());
  chafa_canvas_config_set_geometry(config.get(), width, height);
  chafa_canvas_config_set_canvas_mode(config.get(), CHAFA_CANVAS_MODE_TRUECOLOR);
  chafa_canvas_config_set_symbol_map(config.get(), symbols.get());
  std::unique_ptr<ChafaCanvas, ChafaDeleter> canvas(chafa_canvas_new(config.get()));
  chafa_canvas_draw_all_pixels(canvas.get(),
                               image.hasAlpha() ? CHAFA_PIXEL_RGBA8_PREMULTIPLIED : CHAFA_PIXEL_RGB8,
                               pixels.data(), static_cast<gint>(image.width()),
                               static_cast<gint>(image.height()), static_cast<gint>(image.bytesPerRow()));
  GString* printed = chafa_canvas_print(canvas.get(), nullptr);
  // Copied before the GString is freed, since TRUE releases its characters too.
  std::string text(printed->str, printed->len);
  g_string_free(printed, TRUE);

  std::vector<std::string> lines;
  std::istringstream stream(text);
  // Each row ends with a colour reset, so that its colours don't run into whatever is written
  // after it.
  for (std::string line; std::getline(stream, line);)
    lines.push_back(line + "\033[0m");
  return lines;
}

}  // namespace platform
