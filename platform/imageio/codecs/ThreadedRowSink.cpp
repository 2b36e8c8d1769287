#include "platform/imageio/codecs/ThreadedRowSink.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace platform::codecs {
namespace {

// Rows per hand-over, and hand-overs waiting at most: enough to keep both threads busy, few
// enough that a fast decoder never holds more than a sliver of the picture twice.
constexpr uint32_t kBatchRows = 16;
constexpr size_t kMaxQueuedBatches = 4;

size_t bytesPerPixel(RowLayout layout) {
  return layout == RowLayout::RGB ? 3 : 4;
}

}  // namespace

bool ThreadedRowSink::begin(uint32_t width, uint32_t height, RowLayout layout) {
  if (m_worker.joinable() || !m_target.begin(width, height, layout))
    return false;
  m_rowBytes = size_t{width} * bytesPerPixel(layout);
  m_rowsLeft = height;
  m_filling.rows.reserve(m_rowBytes * std::min(height, kBatchRows));
  m_worker = std::thread([this] { work(); });
  return true;
}

void ThreadedRowSink::setICCProfile(Bytes profile) {
  // A batch delivers its profile before its rows: rows pushed before this go ahead of it.
  if (m_worker.joinable() && m_filling.count > 0)
    send(std::exchange(m_filling, Batch{}));
  m_filling.profile = std::move(profile);
}

void ThreadedRowSink::pushRow(const uint8_t* row) {
  if (!m_worker.joinable() || m_rowsLeft == 0)
    return;
  m_filling.rows.insert(m_filling.rows.end(), row, row + m_rowBytes);
  ++m_filling.count;
  --m_rowsLeft;
  if (m_filling.count == kBatchRows || m_rowsLeft == 0) {
    Batch next;
    next.rows.reserve(m_rowBytes * std::min(m_rowsLeft, kBatchRows));
    send(std::exchange(m_filling, std::move(next)));
  }
}

void ThreadedRowSink::finish() {
  if (!m_worker.joinable())
    return;
  if (m_filling.count > 0 || m_filling.profile)
    send(std::exchange(m_filling, Batch{}));
  {
    const std::lock_guard lock(m_mutex);
    m_closing = true;
  }
  m_changed.notify_all();
  m_worker.join();
}

void ThreadedRowSink::send(Batch batch) {
  std::unique_lock lock(m_mutex);
  m_changed.wait(lock, [this] { return m_queue.size() < kMaxQueuedBatches; });
  m_queue.push_back(std::move(batch));
  lock.unlock();
  m_changed.notify_all();
}

void ThreadedRowSink::work() {
  for (;;) {
    Batch batch;
    {
      std::unique_lock lock(m_mutex);
      m_changed.wait(lock, [this] { return !m_queue.empty() || m_closing; });
      if (m_queue.empty())
        return;
      batch = std::move(m_queue.front());
      m_queue.pop_front();
    }
    m_changed.notify_all();
    if (batch.profile)
      m_target.setICCProfile(std::move(*batch.profile));
    for (uint32_t i = 0; i < batch.count; ++i)
      m_target.pushRow(batch.rows.data() + m_rowBytes * i);
  }
}

}  // namespace platform::codecs
