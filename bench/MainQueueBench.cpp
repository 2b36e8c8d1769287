// The cost of sharing the main thread with a window: main-queue items run back to back, alone
// and with GLib's main context handled between them.
#include <benchmark/benchmark.h>

#include <memory>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/Dispatcher.h"
#include "platform/dispatch/MainThread.h"
#include "platform/ui/render/GLibMainLoopDriver.h"

namespace {

constexpr int kItems = 10000;

void runItems(benchmark::State& state, bool withGLib) {
  platform::setMainThread();
  auto& dispatcher = platform::Dispatcher::shared();
  dispatcher.setMainLoopDriver(withGLib ? std::make_shared<platform::GLibMainLoopDriver>() : nullptr);
  for (auto _ : state) {
    int ran = 0;
    for (int i = 0; i < kItems; ++i)
      platform::DispatchQueue::main()->async([&ran] { ++ran; });
    dispatcher.runMainUntil([&ran] { return ran == kItems; }, std::nullopt);
  }
  state.SetItemsProcessed(state.iterations() * kItems);
  dispatcher.setMainLoopDriver(nullptr);
}

void BM_MainQueueAlone(benchmark::State& state) { runItems(state, false); }
void BM_MainQueueWithGLib(benchmark::State& state) { runItems(state, true); }

// Items posted from a pool thread one at a time: each wakes the main thread out of its wait, a
// condition variable alone or GLib's poll.
void runHandOffs(benchmark::State& state, bool withGLib) {
  platform::setMainThread();
  auto& dispatcher = platform::Dispatcher::shared();
  dispatcher.setMainLoopDriver(withGLib ? std::make_shared<platform::GLibMainLoopDriver>() : nullptr);
  constexpr int kHandOffs = 1000;
  for (auto _ : state) {
    int ran = 0;
    std::function<void()> next = [&] {
      if (++ran < kHandOffs)
        platform::DispatchQueue::global()->async([&] { platform::DispatchQueue::main()->async(next); });
    };
    platform::DispatchQueue::global()->async([&] { platform::DispatchQueue::main()->async(next); });
    dispatcher.runMainUntil([&ran] { return ran == kHandOffs; }, std::nullopt);
  }
  state.SetItemsProcessed(state.iterations() * kHandOffs);
  dispatcher.setMainLoopDriver(nullptr);
}

void BM_HandOffAlone(benchmark::State& state) { runHandOffs(state, false); }
void BM_HandOffWithGLib(benchmark::State& state) { runHandOffs(state, true); }

}  // namespace

BENCHMARK(BM_MainQueueAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MainQueueWithGLib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HandOffAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HandOffWithGLib)->Unit(benchmark::kMillisecond);
