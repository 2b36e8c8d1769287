#include "platform/imageio/codecs/FileBytes.h"

#include <sys/stat.h>

namespace platform::codecs {

uint64_t fileSize(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 ? uint64_t(status.st_size) : 0;
}

}  // namespace platform::codecs
