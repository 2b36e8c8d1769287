// lumetra-samples FOLDER: writes a few sample pictures into FOLDER (made if missing) and prints
// their paths, one a line: camera-sized JPEGs with EXIF capture dates, one of them shot upright
// (orientation 6), and a PNG.
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/testing/TestPictures.h"

int main(int argc, char** argv) {
  if (argc != 2 || std::string(argv[1]) == "--help") {
    std::fprintf(stderr, "Usage: lumetra-samples FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  using platform::testing::TestPictures;
  struct Sample {
    const char* name;
    int width, height, orientation;
    const char* date;
  };
  const Sample samples[] = {{"IMG_0001.JPG", 4032, 3024, 1, "2024:05:17 09:30:00"},
                            {"IMG_0002.JPG", 4032, 3024, 6, "2024:05:17 09:31:12"},
                            {"IMG_0003.JPG", 3000, 2000, 1, "2024:06:02 18:04:45"}};
  uint32_t seed = 1;
  for (const Sample& sample : samples) {
    const std::string path = folder + "/" + sample.name;
    if (!TestPictures::writeJPEG(path, sample.width, sample.height, seed++, sample.orientation, sample.date)) {
      std::fprintf(stderr, "lumetra-samples: %s cannot be written\n", path.c_str());
      return 1;
    }
    std::printf("%s\n", path.c_str());
  }
  const std::string png = folder + "/Sketch.png";
  if (!TestPictures::writePNG(png, 1600, 1200)) {
    std::fprintf(stderr, "lumetra-samples: %s cannot be written\n", png.c_str());
    return 1;
  }
  std::printf("%s\n", png.c_str());
  return 0;
}
