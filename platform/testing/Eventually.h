#pragma once

#include <chrono>
#include <functional>

namespace platform::testing {

// Polls `condition` until it holds, for at most `bound` of real time: for state another process
// makes, which no event of ours announces. False when the bound passed first.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds bound = std::chrono::seconds(60));

}  // namespace platform::testing
