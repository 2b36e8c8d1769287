/*
 * Creates a folder for each variable before pointing the variable at it, so each place already
 * exists.
 */
#include "platform/testing/ScopedUserPlaces.h"

#include <filesystem>

namespace platform::testing {

ScopedUserPlaces::ScopedUserPlaces() {
  for (const char* variable : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "TMPDIR"}) {
    std::filesystem::create_directories(file(variable));
    m_environment.set(variable, file(variable));
  }
}

}  // namespace platform::testing
