#pragma once

#include <chrono>

typedef struct _GSource GSource;

namespace platform {

// A moment of real time on GLib's default main context: a blocking iteration of the context returns
// once it has passed, and `passed` tells so. Main thread; gone with the object.
class GLibDeadline {
 public:
  explicit GLibDeadline(std::chrono::milliseconds after);
  ~GLibDeadline();
  GLibDeadline(const GLibDeadline&) = delete;
  GLibDeadline& operator=(const GLibDeadline&) = delete;

  bool passed() const { return m_passed; }

 private:
  GSource* m_source;
  bool m_passed = false;
};

}  // namespace platform
