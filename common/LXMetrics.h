#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/ProductConstants.h"
#include "platform/foundation/NSObject.h"

namespace platform {
class DispatchQueue;
class NSURLSessionDataTask;
}  // namespace platform

namespace lumetra {

// Counts events by requesting the endpoint of each event's number in gMetricsURLs, fire and forget:
// the answer, a failure or a timeout is never seen by anyone, and nothing is retried.
class LXMetrics : public platform::NSObject {
 public:
  // Made on the first call, safely from any thread, and kept until the process ends.
  static std::shared_ptr<LXMetrics> sharedMetrics();

  // Makes the serial queue "Metrics" on which every request is issued.
  LXMetrics();

  // Requests the endpoint of `metric`. Only the numbers that have an endpoint (1 to 64) send
  // anything: 0, which has none, and any number outside the table send nothing. Any thread.
  void logMetricsType(int32_t metric);
  // Requests `address` from the queue, once, ignoring the outcome; returns at once. An address
  // that does not parse sends nothing. Any thread.
  void logMetricURLString(const std::string& address);
  // Reports the localization in use (metrics 50 to 57), and 56 once more when the locale's region
  // is Japan, through the shared instance. Any thread.
  void logLanguage();
  // 1 on an "x86_64" machine, 2 on one whose machine name contains "arm", else 0.
  uint64_t processorType();
  // Reports nothing.
  void logProcessor();

  // The answer of processorType for a machine name; nothing (no name could be read) answers 0.
  static uint64_t processorTypeForMachine(const std::optional<std::string>& machine);

  const std::shared_ptr<platform::DispatchQueue>& queue() const { return m_queue; }
  void setQueue(std::shared_ptr<platform::DispatchQueue> queue) { m_queue = std::move(queue); }
  // Room for tasks that a caller keeps; the reporter never adds to it.
  const std::vector<std::shared_ptr<platform::NSURLSessionDataTask>>& tasks() const {
    return m_tasks;
  }
  void setTasks(std::vector<std::shared_ptr<platform::NSURLSessionDataTask>> tasks) {
    m_tasks = std::move(tasks);
  }

 private:
  std::shared_ptr<platform::DispatchQueue> m_queue;
  std::vector<std::shared_ptr<platform::NSURLSessionDataTask>> m_tasks;
};

}  // namespace lumetra
