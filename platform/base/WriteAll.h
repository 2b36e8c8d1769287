#pragma once

#include <cstddef>

namespace platform {

// Writes all `count` bytes to `fd`, going on after short writes and interruptions by signals.
// False when the descriptor refuses them (errno says why); what was written by then stays written.
[[nodiscard]] bool writeAll(int fd, const void* bytes, size_t count);

}  // namespace platform
