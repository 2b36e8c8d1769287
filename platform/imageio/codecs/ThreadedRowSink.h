#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/imageio/codecs/RowSink.h"

namespace platform::codecs {

// Hands the rows a decoder pushes to another sink on a thread of its own, in batches, so that
// what that sink does with them (shrinking) runs beside the decoding instead of after each row.
// begin() is answered by the target at once, on the caller's thread; the profile and the rows
// reach the target in the order they came, on the worker thread. finish() (or the destructor)
// waits until the target has everything; only then may the target be used again. One decoder
// thread pushes; nothing here is for several.
class ThreadedRowSink final : public RowSink {
 public:
  explicit ThreadedRowSink(RowSink& target) : m_target(target) {}
  ThreadedRowSink(const ThreadedRowSink&) = delete;
  ThreadedRowSink& operator=(const ThreadedRowSink&) = delete;
  ~ThreadedRowSink() override { finish(); }

  [[nodiscard]] bool begin(uint32_t width, uint32_t height, RowLayout layout) override;
  void setICCProfile(Bytes profile) override;
  void pushRow(const uint8_t* row) override;

  // Delivers what was pushed, whether or not every row came, and stops the worker.
  void finish();

 private:
  struct Batch {
    std::optional<Bytes> profile;
    Bytes rows;
    uint32_t count = 0;
  };

  void send(Batch batch);
  void work();

  RowSink& m_target;
  size_t m_rowBytes = 0;
  uint32_t m_rowsLeft = 0;
  Batch m_filling;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<Batch> m_queue;  // guarded by m_mutex
  bool m_closing = false;     // guarded by m_mutex
  std::thread m_worker;
};

}  // namespace platform::codecs
