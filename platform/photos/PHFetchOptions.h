#pragma once

#include <memory>

namespace platform {

class PHPhotoLibrary;

// How a fetch is made. Without options, or without a library in them, fetches read the shared
// photo library.
class PHFetchOptions {
 public:
  const std::shared_ptr<PHPhotoLibrary>& photoLibrary() const { return m_photoLibrary; }
  void setPhotoLibrary(std::shared_ptr<PHPhotoLibrary> library) { m_photoLibrary = std::move(library); }

 private:
  std::shared_ptr<PHPhotoLibrary> m_photoLibrary;
};

}  // namespace platform
