/*
 * Forwards posting and synchronous runs to the shared Dispatcher, whose lock guards a serial
 * queue's pending items.
 */
#include "platform/dispatch/DispatchQueue.h"

#include "platform/dispatch/Dispatcher.h"

namespace platform {

DispatchQueue::DispatchQueue(Kind kind, std::string label)
    : m_kind(kind), m_label(std::move(label)) {}

std::shared_ptr<DispatchQueue> DispatchQueue::main() {
  return Dispatcher::shared().mainQueue();
}

std::shared_ptr<DispatchQueue> DispatchQueue::global() {
  return Dispatcher::shared().globalQueue();
}

std::shared_ptr<DispatchQueue> DispatchQueue::createSerial(std::string label) {
  // Shared ownership is required: the dispatcher calls shared_from_this on a serial queue whenever
  // it schedules one of its items.
  return std::make_shared<DispatchQueue>(Kind::Serial, std::move(label));
}

void DispatchQueue::async(DispatchTask task) {
  Dispatcher::shared().post(*this, std::move(task));
}

void DispatchQueue::asyncAfter(Duration delay, DispatchTask task) {
  // A negative delay counts as zero.
  Dispatcher::shared().postAfter(*this, delay, std::move(task));
}

void DispatchQueue::sync(DispatchTask task) {
  Dispatcher::shared().runSync(*this, std::move(task));
}

}  // namespace platform
